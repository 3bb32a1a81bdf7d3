// Just enough of the PNG, JPEG and WebP containers to build a file piece by
// piece, take one apart into its chunks or segments and put it back, so that
// tests and mutations can aim at the length fields and the order of the pieces.
import { crc32, deflateSync } from 'node:zlib';

export { crc32 };

export const concat = (parts) => Buffer.concat(parts.map((p) => Buffer.from(p.buffer, p.byteOffset, p.byteLength)));

const view = (bytes) => Buffer.from(bytes.buffer, bytes.byteOffset, bytes.byteLength);

// ---- PNG ----------------------------------------------------------------

export const pngSignature = Uint8Array.of(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a);

/** One chunk's bytes; `length` and `crc` may lie, otherwise both are true. */
export function pngChunk(type, data = new Uint8Array(0), { length, crc } = {}) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(length ?? data.length >>> 0, 0);
  head.write(type, 4, 'latin1');
  const body = concat([head.subarray(4), data]);
  const tail = Buffer.alloc(4);
  tail.writeUInt32BE(crc ?? crc32(body), 0);
  return concat([head.subarray(0, 4), body, tail]);
}

/** @returns {{type: string, data: Uint8Array}[]} the chunks, up to the first that runs past the end */
export function pngChunks(bytes) {
  const png = view(bytes);
  const chunks = [];
  for (let at = 8; at + 8 <= png.length;) {
    const length = png.readUInt32BE(at);
    if (at + 12 + length > png.length) break;
    chunks.push({ type: png.toString('latin1', at + 4, at + 8), data: png.subarray(at + 8, at + 8 + length) });
    at += 12 + length;
  }
  return chunks;
}

/** @param {{type: string, data: Uint8Array, length?: number, crc?: number}[]} chunks */
export const pngFromChunks = (chunks) => concat([pngSignature, ...chunks.map((c) => pngChunk(c.type, c.data, c))]);

/**
 * A PNG made by the test: grey at one bit per pixel compresses a huge
 * picture to a few kilobytes; `noise` gives RGB bytes no compressor shrinks.
 * With `rows` fewer than the height, the data stops early, as in a pixel
 * bomb's header. `extra` chunks go between IHDR and the image data.
 */
export function makePng({ width, height, rows = height, noise = null, extra = [] }) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  let raw;
  if (noise) {
    ihdr.set([8, 2, 0, 0, 0], 8); // 8-bit RGB
    const stride = 1 + width * 3;
    raw = noise(stride * rows);
    for (let y = 0; y < rows; y++) raw[y * stride] = 0; // filter byte: none
  } else {
    ihdr.set([1, 0, 0, 0, 0], 8); // 1-bit grey
    raw = Buffer.alloc((1 + Math.ceil(width / 8)) * rows);
  }
  return pngFromChunks([
    { type: 'IHDR', data: ihdr },
    ...extra,
    { type: 'IDAT', data: deflateSync(raw, { level: noise ? 0 : 9 }) },
    { type: 'IEND', data: new Uint8Array(0) },
  ]);
}

/** The PNG with `chunk` put right before the first chunk of type `before`. */
export function insertChunk(png, chunk, before) {
  const chunks = pngChunks(png);
  chunks.splice(chunks.findIndex((c) => c.type === before), 0, chunk);
  return pngFromChunks(chunks);
}

/** An animation control chunk announcing `frames` frames. */
export function acTL(frames = 2) {
  const data = Buffer.alloc(8);
  data.writeUInt32BE(frames);
  return { type: 'acTL', data };
}

// ---- JPEG ---------------------------------------------------------------

/** One marker segment: FF, the marker, the length, then `body` (a buffer, or that many `fill` bytes). */
export function jpegSegment(marker, body, fill = 0) {
  const data = typeof body === 'number' ? Buffer.alloc(body, fill) : body;
  const head = Buffer.alloc(4);
  head.writeUInt16BE(0xff00 | marker);
  head.writeUInt16BE(data.length + 2, 2);
  return concat([head, data]);
}

/**
 * Segments from SOI up to and including SOS; the entropy-coded rest and EOI
 * stay in `tail`.
 * @returns {{segments: {marker: number, data: Uint8Array}[], tail: Uint8Array}}
 */
export function jpegSegments(bytes) {
  const jpeg = view(bytes);
  const segments = [];
  let at = 2;
  while (at + 4 <= jpeg.length && jpeg[at] === 0xff) {
    const marker = jpeg[at + 1];
    if (marker === 0xff) { at++; continue; }
    const length = jpeg.readUInt16BE(at + 2);
    if (at + 2 + length > jpeg.length) break;
    segments.push({ marker, data: jpeg.subarray(at + 4, at + 2 + length) });
    at += 2 + length;
    if (marker === 0xda) break;
  }
  return { segments, tail: jpeg.subarray(at) };
}

/** A segment may carry a `length` that lies. */
export function jpegFromSegments({ segments, tail }) {
  const parts = [Uint8Array.of(0xff, 0xd8)];
  for (const segment of segments) {
    const head = Buffer.alloc(4);
    head[0] = 0xff;
    head[1] = segment.marker;
    head.writeUInt16BE((segment.length ?? segment.data.length + 2) & 0xffff, 2);
    parts.push(head, segment.data);
  }
  parts.push(tail);
  return concat(parts);
}

export const isFrameMarker = (marker) => marker >= 0xc0 && marker <= 0xcf && ![0xc4, 0xc8, 0xcc].includes(marker);

/** A JPEG with the frame header's size replaced, so only the header claims it. */
export function jpegClaiming(jpeg, width, height) {
  const parsed = jpegSegments(jpeg);
  const frame = parsed.segments.find((s) => isFrameMarker(s.marker));
  if (!frame) throw new Error('no frame header');
  const data = Buffer.from(frame.data);
  data.writeUInt16BE(height, 1);
  data.writeUInt16BE(width, 3);
  frame.data = data;
  return jpegFromSegments(parsed);
}

/** The JPEG with `count` APPn segments of `length` body bytes put after SOI. */
export function jpegWithSegments(jpeg, marker, count, length) {
  const segment = jpegSegment(marker, length, 0x20);
  return concat([jpeg.subarray(0, 2), ...Array(count).fill(segment), jpeg.subarray(2)]);
}

/** The JPEG with junk bytes after its first segment, which decoders skip. */
export function jpegWithJunk(jpeg) {
  const end = 4 + view(jpeg).readUInt16BE(4);
  return concat([jpeg.subarray(0, end), new Uint8Array(3), jpeg.subarray(end)]);
}

/**
 * Where each scan's SOS segment begins, read byte by byte through the
 * entropy-coded data, and where the EOI that follows the last scan begins
 * (null when the bytes stop first).
 * @returns {{scans: number[], end: number | null}}
 */
export function jpegScans(bytes) {
  const jpeg = view(bytes);
  const scans = [];
  let at = 2;
  while (at + 2 <= jpeg.length) {
    const marker = jpeg[at + 1];
    if (jpeg[at] !== 0xff || marker === 0xff) { at++; continue; }
    if (marker === 0xd9) return { scans, end: at };
    if (marker === 0x00 || (marker >= 0xd0 && marker <= 0xd7)) { at += 2; continue; }
    if (at + 4 > jpeg.length) break;
    if (marker === 0xda) scans.push(at);
    at += 2 + jpeg.readUInt16BE(at + 2);
  }
  return { scans, end: null };
}

/**
 * The JPEG with an EXIF segment after SOI whose second IFD holds
 * `thumbnail`, as cameras write it: a JPEG with an EOI of its own.
 */
export function jpegWithExifThumbnail(jpeg, thumbnail) {
  const entry = (tag, type, value) => {
    const bytes = Buffer.alloc(12);
    bytes.writeUInt16BE(tag, 0);
    bytes.writeUInt16BE(type, 2);
    bytes.writeUInt32BE(1, 4);
    if (type === 3) bytes.writeUInt16BE(value, 8);
    else bytes.writeUInt32BE(value, 8);
    return bytes;
  };
  const count = (n) => Buffer.from([0, n]);
  const next = (offset) => { const bytes = Buffer.alloc(4); bytes.writeUInt32BE(offset); return bytes; };
  // TIFF header, IFD0 at 8 (orientation 1), IFD1 at 26 (compression 6, offset, length), thumbnail at 68
  const tiff = concat([
    Buffer.from('MM\0*\0\0\0\x08', 'latin1'),
    count(1), entry(0x0112, 3, 1), next(26),
    count(3), entry(0x0103, 3, 6), entry(0x0201, 4, 68), entry(0x0202, 4, thumbnail.length), next(0),
    thumbnail,
  ]);
  return concat([jpeg.subarray(0, 2), jpegSegment(0xe1, concat([Buffer.from('Exif\0\0', 'latin1'), tiff])), jpeg.subarray(2)]);
}

// ---- WebP (RIFF) --------------------------------------------------------

/** @returns {{size: number, chunks: {fourcc: string, data: Uint8Array}[]}} */
export function riffChunks(bytes) {
  const riff = view(bytes);
  const chunks = [];
  for (let at = 12; at + 8 <= riff.length;) {
    const fourcc = riff.toString('latin1', at, at + 4);
    const length = riff.readUInt32LE(at + 4);
    if (at + 8 + length > riff.length) break;
    chunks.push({ fourcc, data: riff.subarray(at + 8, at + 8 + length) });
    at += 8 + length + (length & 1);
  }
  return { size: riff.readUInt32LE(4), chunks };
}

/** `size` and a chunk's `length` may lie; left out they are worked out. */
export function riffFromChunks({ size, chunks }) {
  const parts = [];
  for (const chunk of chunks) {
    const head = Buffer.alloc(8);
    head.write(chunk.fourcc, 0, 'latin1');
    head.writeUInt32LE((chunk.length ?? chunk.data.length) >>> 0, 4);
    parts.push(head, chunk.data);
    if (chunk.data.length & 1) parts.push(Uint8Array.of(0));
  }
  const body = concat(parts);
  const head = Buffer.alloc(12);
  head.write('RIFF', 0, 'latin1');
  head.writeUInt32LE((size ?? body.length + 4) >>> 0, 4);
  head.write('WEBP', 8, 'latin1');
  return concat([head, body]);
}

/** A still WebP in the extended format: VP8X with `flags` and this canvas, the image, and an XMP chunk when flagged. */
export function extendedWebp(simple, width, height, flags) {
  const header = Buffer.alloc(10);
  header[0] = flags;
  header.writeUIntLE(width - 1, 4, 3);
  header.writeUIntLE(height - 1, 7, 3);
  const xmp = flags & 0x04 ? [{ fourcc: 'XMP ', data: Buffer.from('<x:xmpmeta xmlns:x="adobe:ns:meta/"/>') }] : [];
  return riffFromChunks({ chunks: [{ fourcc: 'VP8X', data: header }, ...riffChunks(simple).chunks, ...xmp] });
}
