// Mutations of valid images and archives. Blind byte damage finds little on
// its own, so most mutations aim at structure: length fields set to 0, to
// huge values or past the end, pieces duplicated, reordered or dropped, and
// random bytes behind a valid signature.
import {
  concat, pngChunks, pngFromChunks, jpegSegments, jpegFromSegments, isFrameMarker, riffChunks, riffFromChunks,
} from '../tests/support/images.mjs';
import { zipArchive, zipRecords } from '../tests/support/zip.mjs';

/** Values that break length arithmetic: nothing, the largest, and sign edges. */
const lengths32 = [0, 1, 0x7fffffff, 0x80000000, 0xffffffff];
const lengths16 = [0, 1, 2, 0x7fff, 0xffff];

const copy = (bytes) => Uint8Array.from(bytes);

// ---- generic damage ------------------------------------------------------

function flipBits(rng, bytes) {
  const out = copy(bytes);
  for (let n = rng.between(1, 8); n > 0 && out.length; n--) out[rng.int(out.length)] ^= 1 << rng.int(8);
  return out;
}

function truncate(rng, bytes) {
  return bytes.slice(0, rng.int(bytes.length));
}

function randomBehindSignature(rng, bytes, signatureLength) {
  return concat([bytes.subarray(0, signatureLength), rng.bytes(rng.between(0, 4096))]);
}

function overwriteRange(rng, bytes) {
  const out = copy(bytes);
  const at = rng.int(out.length);
  out.set(rng.bytes(Math.min(rng.between(1, 64), out.length - at)), at);
  return out;
}

function splice(rng, bytes) {
  const at = rng.int(bytes.length + 1);
  return rng.chance(0.5)
    ? concat([bytes.subarray(0, at), rng.bytes(rng.between(1, 256)), bytes.subarray(at)])
    : concat([bytes.subarray(0, at), bytes.subarray(Math.min(bytes.length, at + rng.between(1, 256)))]);
}

const generic = (signatureLength) => [
  ['flip bits', flipBits],
  ['truncate', truncate],
  ['random bytes behind the signature', (rng, b) => randomBehindSignature(rng, b, signatureLength)],
  ['overwrite a range', overwriteRange],
  ['insert or delete bytes', splice],
];

// ---- list helpers shared by the three containers --------------------------

function duplicate(rng, list) {
  const out = list.slice();
  const i = rng.int(out.length);
  out.splice(rng.between(0, out.length), 0, out[i]);
  return out;
}

function reorder(rng, list) {
  const out = list.slice();
  if (out.length < 2) return out;
  const i = rng.int(out.length);
  let j = rng.int(out.length - 1);
  if (j >= i) j++;
  [out[i], out[j]] = [out[j], out[i]];
  return out;
}

function drop(rng, list) {
  const out = list.slice();
  out.splice(rng.int(out.length), 1);
  return out;
}

/** A length that points just past the end, or far past it. */
const pastEnd = (rng, room) => room + (rng.chance(0.5) ? rng.between(1, 16) : rng.between(1, 1 << 20));

// ---- PNG ------------------------------------------------------------------

// A mutant that no longer parses gets plain damage instead.
const withChunks = (fn) => (rng, bytes) => {
  const chunks = pngChunks(bytes);
  if (!chunks.length) return flipBits(rng, bytes);
  return pngFromChunks(fn(rng, chunks));
};

const pngStructural = [
  ['PNG chunk length set to an edge value', withChunks((rng, chunks) => {
    const i = rng.int(chunks.length);
    chunks[i] = { ...chunks[i], length: rng.pick(lengths32) };
    return chunks;
  })],
  ['PNG chunk length past the end', withChunks((rng, chunks) => {
    const i = rng.int(chunks.length);
    const room = chunks.slice(i).reduce((sum, c) => sum + c.data.length + 12, 0);
    chunks[i] = { ...chunks[i], length: pastEnd(rng, room) };
    return chunks;
  })],
  ['PNG chunk duplicated', withChunks(duplicate)],
  ['PNG chunks reordered', withChunks(reorder)],
  ['PNG chunk dropped', withChunks(drop)],
  ['PNG IHDR size set to an edge value', withChunks((rng, chunks) => {
    const ihdr = chunks.find((c) => c.type === 'IHDR' && c.data.length >= 8);
    if (!ihdr) return chunks;
    const data = Buffer.from(ihdr.data);
    data.writeUInt32BE(rng.pick([0, 1, 8000, 8001, 65535, 0x7fffffff, 0xffffffff]), rng.pick([0, 4]));
    ihdr.data = data;
    return chunks;
  })],
  ['PNG acTL before the image data', withChunks((rng, chunks) => {
    const at = Math.max(1, chunks.findIndex((c) => c.type === 'IDAT'));
    chunks.splice(rng.between(Math.min(1, chunks.length), Math.min(at, chunks.length)), 0,
      { type: 'acTL', data: Uint8Array.of(0, 0, 0, 2, 0, 0, 0, 0) });
    return chunks;
  })],
  ['PNG damaged chunk with its checksum made good', withChunks((rng, chunks) => {
    const i = rng.int(chunks.length);
    chunks[i] = { ...chunks[i], data: flipBits(rng, chunks[i].data) };
    return chunks;
  })],
];

// ---- JPEG -----------------------------------------------------------------

const withSegments = (fn) => (rng, bytes) => {
  const parsed = jpegSegments(bytes);
  if (!parsed.segments.length) return flipBits(rng, bytes);
  return jpegFromSegments(fn(rng, parsed));
};

const jpegStructural = [
  ['JPEG segment length set to an edge value', withSegments((rng, p) => {
    const i = rng.int(p.segments.length);
    p.segments[i] = { ...p.segments[i], length: rng.pick(lengths16) };
    return p;
  })],
  ['JPEG segment length past the end', withSegments((rng, p) => {
    const i = rng.int(p.segments.length);
    const room = p.segments.slice(i).reduce((s, g) => s + g.data.length + 4, 0) + p.tail.length;
    p.segments[i] = { ...p.segments[i], length: Math.min(0xffff, pastEnd(rng, room)) };
    p.tail = p.tail.subarray(0, rng.int(p.tail.length + 1));
    return p;
  })],
  ['JPEG segment duplicated', withSegments((rng, p) => ({ ...p, segments: duplicate(rng, p.segments) }))],
  ['JPEG segments reordered', withSegments((rng, p) => ({ ...p, segments: reorder(rng, p.segments) }))],
  ['JPEG segment dropped', withSegments((rng, p) => ({ ...p, segments: drop(rng, p.segments) }))],
  ['JPEG frame size set to an edge value', withSegments((rng, p) => {
    const frame = p.segments.find((g) => isFrameMarker(g.marker));
    if (!frame || frame.data.length < 5) return p;
    const data = Buffer.from(frame.data);
    data.writeUInt16BE(rng.pick([0, 1, 8000, 8001, 0xffff]), rng.pick([1, 3]));
    frame.data = data;
    return p;
  })],
  ['JPEG entropy data cut or damaged', withSegments((rng, p) => {
    p.tail = rng.chance(0.5) ? p.tail.subarray(0, rng.int(p.tail.length)) : flipBits(rng, p.tail);
    return p;
  })],
];

// ---- WebP -----------------------------------------------------------------

const withRiff = (fn) => (rng, bytes) => {
  if (bytes.length < 12) return flipBits(rng, bytes);
  const parsed = riffChunks(bytes);
  if (!parsed.chunks.length) return flipBits(rng, bytes);
  parsed.size = undefined;
  return riffFromChunks(fn(rng, parsed));
};

const webpStructural = [
  ['RIFF size set to an edge value', withRiff((rng, p) => ({ ...p, size: rng.pick([0, 4, ...lengths32]) }))],
  ['WebP chunk length set to an edge value', withRiff((rng, p) => {
    const i = rng.int(p.chunks.length);
    p.chunks[i] = { ...p.chunks[i], length: rng.pick(lengths32) };
    return p;
  })],
  ['WebP chunk length past the end', withRiff((rng, p) => {
    const i = rng.int(p.chunks.length);
    const room = p.chunks.slice(i).reduce((s, c) => s + c.data.length + 8, 0);
    p.chunks[i] = { ...p.chunks[i], length: pastEnd(rng, room) };
    return p;
  })],
  ['WebP chunk duplicated', withRiff((rng, p) => ({ ...p, chunks: duplicate(rng, p.chunks) }))],
  ['WebP chunks reordered', withRiff((rng, p) => ({ ...p, chunks: reorder(rng, p.chunks) }))],
  ['WebP chunk dropped', withRiff((rng, p) => ({ ...p, chunks: drop(rng, p.chunks) }))],
  ['WebP extended header with random flags and canvas', withRiff((rng, p) => {
    const head = Buffer.alloc(10);
    head[0] = rng.int(256);
    head.writeUIntLE(rng.pick([0, 1, 7999, 0xffffff, rng.int(1 << 24)]), 4, 3);
    head.writeUIntLE(rng.pick([0, 1, 7999, 0xffffff, rng.int(1 << 24)]), 7, 3);
    const at = p.chunks[0].fourcc === 'VP8X' ? 1 : 0;
    p.chunks.splice(0, at, { fourcc: 'VP8X', data: head });
    return p;
  })],
];

// ---- ZIP ------------------------------------------------------------------

/** Offsets, inside each kind of record, of the fields worth lying in. */
const zipFields = {
  local: { flags: [6, 2], method: [8, 2], compressedSize: [18, 4], size: [22, 4], nameLength: [26, 2], extraLength: [28, 2] },
  central: {
    flags: [8, 2], method: [10, 2], compressedSize: [20, 4], size: [24, 4], nameLength: [28, 2],
    extraLength: [30, 2], commentLength: [32, 2], external: [38, 4], offset: [42, 4],
  },
  end: { entries: [8, 2], total: [10, 2], size: [12, 4], offset: [16, 4], commentLength: [20, 2] },
};

function setField(view, at, width, value) {
  if (at + width > view.length) return; // a signature found in damaged bytes near the end
  if (width === 2) view.writeUInt16LE(value & 0xffff, at);
  else view.writeUInt32LE(value >>> 0, at);
}

const zipStructural = [
  ['ZIP header field set to an edge value', (rng, bytes) => {
    const out = Buffer.from(copy(bytes));
    const records = zipRecords(out);
    const kind = rng.pick(['local', 'central', 'end']);
    const at = kind === 'end' ? records.end : rng.pick(records[kind]);
    if (at === undefined || at < 0) return flipBits(rng, bytes);
    const [offset, width] = rng.pick(Object.values(zipFields[kind]));
    const value = width === 2 ? rng.pick(lengths16) : rng.pick(lengths32);
    setField(out, at + offset, width, rng.chance(0.8) ? value : pastEnd(rng, out.length - at));
    return out;
  }],
  ['ZIP method or flags changed', (rng, bytes) => {
    const out = Buffer.from(copy(bytes));
    const records = zipRecords(out);
    const bits = rng.pick([
      ['method', rng.pick([1, 6, 9, 12, 14, 93, 95, 98, 99])],
      ['flags', rng.pick([0x1, 0x8, 0x41, 0x800, 0x2000])],
    ]);
    for (const kind of rng.pick([['local'], ['central'], ['local', 'central']])) {
      for (const at of records[kind]) {
        const [offset, width] = zipFields[kind][bits[0]];
        setField(out, at + offset, width, bits[1]);
      }
    }
    return out;
  }],
];

export const mutators = {
  png: [...generic(8), ...pngStructural],
  jpeg: [...generic(3), ...jpegStructural],
  webp: [...generic(16), ...webpStructural],
  zip: [...generic(4), ...zipStructural],
};

/**
 * One mutant of a seed; sometimes a second mutation on top of the first, since
 * many faults need two things wrong at once.
 * @returns {{bytes: Uint8Array, how: string[]}}
 */
export function mutate(rng, kind, seed) {
  const how = [];
  let bytes = seed;
  const rounds = rng.chance(0.25) ? 2 : 1;
  for (let r = 0; r < rounds; r++) {
    const [name, fn] = rng.pick(mutators[kind]);
    how.push(name);
    bytes = fn(rng, bytes);
  }
  return { bytes, how };
}

/** Ways an archive names an entry to escape its folder, fool a reader or inject markup. */
const hostileNames = [
  (name) => `../../${name}`,
  (name) => `/${name}`,
  (name) => `C:\\${name.replace(/\//g, '\\')}`,
  (name) => `D:/${name}`,
  (name) => name.replace('/', '\\..\\..\\'),
  (name) => name.replace('/', '/././/'),
  (name) => name.replace('/', '/\u0001\u001b[2J\u007f/'),
  (name) => name.replace('/', '/line\nbreak\r/'),
  (name) => name.replace('/', '/<img src=x onerror=window.__pwned=1>/'),
  (name) => name.replace('/', '/<svg onload=window.__pwned=2>/'),
  (name) => name.replace('/', '/a"b|c?d*e:f/'),
  (name) => name.replace('/', '/\u202eevil\u2028/'),
];

/**
 * A ZIP archive holding an image in a folder, and sometimes a valid
 * companion image beside it, built in one of the shapes that real and
 * hostile archivers produce. The companion makes a refusal of the whole
 * archive show in the count whenever the reader could have listed it.
 * @param {Uint8Array|null} companion
 * @returns {{bytes: Uint8Array, how: string[]}}
 */
export function archiveOf(rng, entryName, image, companion = null) {
  const how = [];
  if (rng.chance(0.3)) {
    entryName = rng.pick(hostileNames)(entryName);
    how.push(`hostile name ${JSON.stringify(entryName)}`);
  }
  const shape = rng.pick(['stored', 'deflated', 'duplicate name', 'central order reversed', 'shared stream']);
  how.push(`archive ${shape}${companion ? ' with a companion' : ''}`);
  const method = shape === 'stored' ? 0 : 8;
  const folderName = entryName.slice(0, Math.max(0, entryName.lastIndexOf('/') + 1));
  const entry = { name: entryName, data: image, method };
  let entries = [{ name: folderName, external: 0x10 }, entry];
  if (shape === 'duplicate name') entries.push({ ...entry, data: image.subarray(0, image.length >> 1) });
  if (shape === 'shared stream') entries.push({ ...entry, sameAs: 1 });
  if (companion) entries.push({ name: `${folderName}companion.png`, data: companion, method });
  const order = shape === 'central order reversed' ? entries.map((_, i) => i).reverse() : undefined;
  return { bytes: zipArchive(entries, { order }), how };
}

