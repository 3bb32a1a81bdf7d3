// Just enough of the PNG, JPEG and WebP containers to take a file apart into
// its chunks or segments and put it back together, so that mutations can
// aim at the length fields and the order of the pieces.
import { deflateSync } from 'node:zlib';

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

/** @param {Uint8Array} bytes */
export function crc32(bytes, start = 0, end = bytes.length) {
  let c = 0xffffffff;
  for (let i = start; i < end; i++) c = crcTable[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

export const concat = (parts) => Buffer.concat(parts.map((p) => Buffer.from(p.buffer, p.byteOffset, p.byteLength)));

const ascii = (text) => Buffer.from(text, 'latin1');

// ---- PNG ----------------------------------------------------------------

export const pngSignature = Uint8Array.of(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a);

/** @returns {{type: string, data: Uint8Array, length?: number, crc?: number}[]} */
export function pngChunks(bytes) {
  const view = Buffer.from(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const chunks = [];
  for (let at = 8; at + 8 <= view.length;) {
    const length = view.readUInt32BE(at);
    const type = view.toString('latin1', at + 4, at + 8);
    if (at + 12 + length > view.length) break;
    chunks.push({ type, data: view.subarray(at + 8, at + 8 + length) });
    at += 12 + length;
  }
  return chunks;
}

/** A chunk may carry a `length` or `crc` that lies; otherwise both are true. */
export function pngFromChunks(chunks) {
  const parts = [pngSignature];
  for (const chunk of chunks) {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(chunk.length ?? chunk.data.length >>> 0, 0);
    head.write(chunk.type, 4, 'latin1');
    const body = concat([head.subarray(4), chunk.data]);
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(chunk.crc ?? crc32(body), 0);
    parts.push(head.subarray(0, 4), body, tail);
  }
  return concat(parts);
}

/**
 * A PNG made by the test: grey at one bit per pixel compresses a huge
 * picture to a few kilobytes; `noise` gives RGB bytes no compressor shrinks.
 */
export function makePng({ width, height, noise = null, extra = [] }) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  let raw;
  if (noise) {
    ihdr.set([8, 2, 0, 0, 0], 8); // 8-bit RGB
    const stride = 1 + width * 3;
    raw = noise(stride * height);
    for (let y = 0; y < height; y++) raw[y * stride] = 0; // filter byte: none
  } else {
    ihdr.set([1, 0, 0, 0, 0], 8); // 1-bit grey
    raw = Buffer.alloc((1 + Math.ceil(width / 8)) * height);
  }
  return pngFromChunks([
    { type: 'IHDR', data: ihdr },
    ...extra,
    { type: 'IDAT', data: deflateSync(raw, { level: noise ? 0 : 9 }) },
    { type: 'IEND', data: new Uint8Array(0) },
  ]);
}

// ---- JPEG ---------------------------------------------------------------

/**
 * Segments from SOI up to and including SOS; the entropy-coded rest and EOI
 * stay in `tail`.
 * @returns {{segments: {marker: number, data: Uint8Array}[], tail: Uint8Array}}
 */
export function jpegSegments(bytes) {
  const view = Buffer.from(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const segments = [];
  let at = 2;
  while (at + 4 <= view.length && view[at] === 0xff) {
    const marker = view[at + 1];
    if (marker === 0xff) { at++; continue; }
    const length = view.readUInt16BE(at + 2);
    if (at + 2 + length > view.length) break;
    segments.push({ marker, data: view.subarray(at + 4, at + 2 + length) });
    at += 2 + length;
    if (marker === 0xda) break;
  }
  return { segments, tail: view.subarray(at) };
}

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

// ---- WebP (RIFF) --------------------------------------------------------

/** @returns {{size: number, chunks: {fourcc: string, data: Uint8Array}[]}} */
export function riffChunks(bytes) {
  const view = Buffer.from(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const chunks = [];
  for (let at = 12; at + 8 <= view.length;) {
    const fourcc = view.toString('latin1', at, at + 4);
    const length = view.readUInt32LE(at + 4);
    if (at + 8 + length > view.length) break;
    chunks.push({ fourcc, data: view.subarray(at + 8, at + 8 + length) });
    at += 8 + length + (length & 1);
  }
  return { size: view.readUInt32LE(4), chunks };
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

export { ascii };
