// A tiny ZIP writer that can lie, and a plain reader of the archives the
// page makes. Hostile archives need headers that say what the bytes are not
// (sizes, methods, flags, offsets, names), which no well-kept archiver will
// write on purpose.
import { deflateRawSync, constants } from 'node:zlib';
import { crc32, concat } from './images.mjs';

/**
 * @typedef {object} ZipEntry
 * @property {string|Uint8Array} name   text is written as UTF-8; bytes as they are
 * @property {Uint8Array} [data]        the contents (empty when left out)
 * @property {number} [method]          0 stored (default), 8 deflate, anything else as given
 * @property {Uint8Array} [stream]      the compressed bytes, in place of compressing `data`
 * @property {number} [size]            recorded uncompressed size (default: the true one)
 * @property {number} [compressedSize]  recorded compressed size (default: the true one)
 * @property {number} [crc]             recorded checksum (default: the true one)
 * @property {number} [flags]           general-purpose flags (default: bit 11 for non-ASCII text names)
 * @property {number} [external]        external attributes (0x10 marks a folder for DOS)
 * @property {Uint8Array} [extra]       extra field, in both headers
 * @property {Uint8Array} [comment]     the entry's comment, in its central record
 * @property {number} [sameAs]          point the central record at an earlier entry's local record
 */

const dosTime = 0x6000; // 12:00:00
const dosDate = 0x5a21; // 2025-01-01

const nameBytes = (name) => (typeof name === 'string' ? Buffer.from(name, 'utf8') : Buffer.from(name));
const isAscii = (bytes) => bytes.every((b) => b < 0x80);

function prepare(entry) {
  const name = nameBytes(entry.name);
  const data = entry.data ?? new Uint8Array(0);
  const method = entry.method ?? 0;
  const stream = entry.stream ?? (method === 8 ? deflateRawSync(data) : data);
  return {
    name,
    method,
    stream,
    extra: entry.extra ?? new Uint8Array(0),
    comment: entry.comment ?? new Uint8Array(0),
    flags: entry.flags ?? (typeof entry.name === 'string' && !isAscii(name) ? 0x800 : 0),
    crc: entry.crc ?? crc32(data),
    size: entry.size ?? data.length,
    compressedSize: entry.compressedSize ?? stream.length,
    external: entry.external ?? 0,
    sameAs: entry.sameAs,
  };
}

function header(signature, e, central, offset) {
  const b = Buffer.alloc(central ? 46 : 30);
  let at = 0;
  const u16 = (v) => { b.writeUInt16LE(v & 0xffff, at); at += 2; };
  const u32 = (v) => { b.writeUInt32LE(v >>> 0, at); at += 4; };
  u32(signature);
  if (central) u16(0x0314); // made by: Unix, version 2.0
  u16(20);
  u16(e.flags);
  u16(e.method);
  u16(dosTime);
  u16(dosDate);
  u32(e.crc);
  u32(e.compressedSize);
  u32(e.size);
  u16(e.name.length);
  u16(e.extra.length);
  if (central) {
    u16(e.comment?.length ?? 0);
    u16(0); // disk
    u16(0); // internal attributes
    u32(e.external);
    u32(offset);
  }
  return concat([b, e.name, e.extra, ...(central && e.comment ? [e.comment] : [])]);
}

/**
 * @param {ZipEntry[]} entries  in the order of their local records
 * @param {{order?: number[], comment?: string|Uint8Array}} [options]
 *   `order` lists the entries' indexes in the central directory's order
 */
export function zipArchive(entries, { order, comment = '' } = {}) {
  const prepared = entries.map(prepare);
  const parts = [];
  const offsets = [];
  let at = 0;
  prepared.forEach((e, i) => {
    if (e.sameAs !== undefined) {
      offsets[i] = offsets[e.sameAs];
      return;
    }
    offsets[i] = at;
    const local = header(0x04034b50, e, false);
    parts.push(local, e.stream);
    at += local.length + e.stream.length;
  });
  const start = at;
  for (const i of order ?? prepared.map((_, i) => i)) {
    const central = header(0x02014b50, prepared[i], true, offsets[i]);
    parts.push(central);
    at += central.length;
  }
  const commentBytes = Buffer.from(comment, 'utf8');
  const end = Buffer.alloc(22);
  const count = (order ?? prepared).length;
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(count, 8);
  end.writeUInt16LE(count, 10);
  end.writeUInt32LE(at - start, 12);
  end.writeUInt32LE(start, 16);
  end.writeUInt16LE(commentBytes.length, 20);
  parts.push(end, commentBytes);
  return concat(parts);
}

/** A ZIP64 extended-information field holding only the 64-bit uncompressed size. */
export function zip64Size(size) {
  const field = Buffer.alloc(12);
  field.writeUInt16LE(0x0001, 0);
  field.writeUInt16LE(8, 2);
  field.writeBigUInt64LE(BigInt(size), 4);
  return field;
}

/**
 * A raw deflate stream that inflates to `copies` × `unit` zero bytes from a
 * few bytes per megabyte: one fully flushed block repeated, then an empty
 * final block. A full flush makes each copy independent of what came before.
 */
export function zeroBomb(copies, unit = 1 << 20) {
  const block = deflateRawSync(Buffer.alloc(unit), { level: 9, finishFlush: constants.Z_FULL_FLUSH });
  const parts = Array.from({ length: copies }, () => block);
  parts.push(Uint8Array.of(0x03, 0x00)); // final fixed-Huffman block holding only end-of-block
  return concat(parts);
}

/** Where each record of a well-formed archive starts, for aimed mutations. */
export function zipRecords(bytes) {
  const view = Buffer.from(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const records = { local: [], central: [], end: -1 };
  for (let i = 0; i + 4 <= view.length; i++) {
    const sig = view.readUInt32LE(i);
    if (sig === 0x04034b50) records.local.push(i);
    else if (sig === 0x02014b50) records.central.push(i);
    else if (sig === 0x06054b50) records.end = i;
  }
  return records;
}

/**
 * Each entry of a well-formed archive, walked from its end record through
 * the central directory: its name, compression method and data as stored,
 * read with no ZIP library.
 */
export function zipEntries(bytes) {
  const buffer = Buffer.from(bytes);
  const end = buffer.lastIndexOf(Buffer.from([0x50, 0x4b, 0x05, 0x06]));
  if (end < 0) throw new Error('no end record');
  const entries = [];
  for (let i = 0, at = buffer.readUInt32LE(end + 16); i < buffer.readUInt16LE(end + 10); i++) {
    if (buffer.readUInt32LE(at) !== 0x02014b50) throw new Error(`no central record ${i + 1} at ${at}`);
    const nameLength = buffer.readUInt16LE(at + 28);
    const local = buffer.readUInt32LE(at + 42);
    const size = buffer.readUInt32LE(at + 20);
    const dataAt = local + 30 + buffer.readUInt16LE(local + 26) + buffer.readUInt16LE(local + 28);
    entries.push({
      name: buffer.toString('utf8', at + 46, at + 46 + nameLength),
      method: buffer.readUInt16LE(at + 10),
      data: buffer.subarray(dataAt, dataAt + size),
    });
    at += 46 + nameLength + buffer.readUInt16LE(at + 30) + buffer.readUInt16LE(at + 32);
  }
  return entries;
}

/**
 * An overlapping-entry bomb: every entry's compressed data runs on through
 * the local headers of the entries after it, each quoted by a stored deflate
 * block, into one shared kernel at the end. Each entry inflates to the
 * headers that follow it plus the kernel's output, so N entries cost the
 * kernel once and give N times its output. Checksums are left 0.
 * @param {string[]} names
 * @param {Uint8Array} kernelData  what the shared kernel inflates to
 */
export function overlapBomb(names, kernelData) {
  const kernel = deflateRawSync(kernelData, { level: 9 });
  const locals = names.map((name) => nameBytes(name));
  const headerLength = (i) => 30 + locals[i].length;
  const n = names.length;
  // Sizes from the end: entry i holds quote i, header i+1, and everything of entry i+1.
  const compressed = new Array(n);
  const size = new Array(n);
  compressed[n - 1] = kernel.length;
  size[n - 1] = kernelData.length;
  for (let i = n - 2; i >= 0; i--) {
    compressed[i] = 5 + headerLength(i + 1) + compressed[i + 1];
    size[i] = headerLength(i + 1) + size[i + 1];
  }
  const record = (i) => ({
    name: locals[i], method: 8, flags: 0, crc: 0, size: size[i], compressedSize: compressed[i],
    extra: new Uint8Array(0), external: 0,
  });
  const parts = [];
  const offsets = [];
  let at = 0;
  for (let i = 0; i < n; i++) {
    offsets[i] = at;
    const local = header(0x04034b50, record(i), false);
    parts.push(local);
    at += local.length;
    if (i < n - 1) {
      const quoted = headerLength(i + 1);
      const quote = Buffer.from([0x00, quoted & 0xff, quoted >> 8, ~quoted & 0xff, (~quoted >> 8) & 0xff]);
      parts.push(quote);
      at += quote.length;
    }
  }
  parts.push(kernel);
  at += kernel.length;
  const start = at;
  for (let i = 0; i < n; i++) {
    const central = header(0x02014b50, record(i), true, offsets[i]);
    parts.push(central);
    at += central.length;
  }
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(n, 8);
  end.writeUInt16LE(n, 10);
  end.writeUInt32LE(at - start, 12);
  end.writeUInt32LE(start, 16);
  parts.push(end);
  return concat(parts);
}
