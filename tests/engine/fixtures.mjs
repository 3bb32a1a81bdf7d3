// Small images for the engine's browser tests, made by ImageMagick or by hand.
import { execFileSync } from 'node:child_process';
import { crc32, deflateSync } from 'node:zlib';

/** ImageMagick's `convert` writing to standard output, e.g. magick(['-size', '4x3', 'xc:red'], 'png'). */
export function magick(args, format) {
  return execFileSync('convert', [...args, `${format}:-`], { maxBuffer: 64 * 1024 * 1024 });
}

export function pngChunk(type, data = Buffer.alloc(0)) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

const pngSignature = Buffer.from('89504e470d0a1a0a', 'hex');

function ihdr(width, height, depth, colour) {
  const data = Buffer.alloc(13);
  data.writeUInt32BE(width);
  data.writeUInt32BE(height, 4);
  data[8] = depth;
  data[9] = colour;
  return pngChunk('IHDR', data);
}

/**
 * A black one-bit grey PNG, cheap to make at any size. With `rows` fewer than
 * the height, the data stops early, as in a pixel bomb's header.
 */
export function blackPng(width, height, rows = height) {
  const raw = Buffer.alloc(rows * (1 + Math.ceil(width / 8)));
  return Buffer.concat([pngSignature, ihdr(width, height, 1, 0), pngChunk('IDAT', deflateSync(raw)), pngChunk('IEND')]);
}

/** The PNG's chunks as [type, whole chunk bytes]. */
export function pngChunks(png) {
  const chunks = [];
  for (let at = 8; at < png.length; at += png.readUInt32BE(at) + 12) {
    chunks.push([png.toString('latin1', at + 4, at + 8), png.subarray(at, at + png.readUInt32BE(at) + 12)]);
  }
  return chunks;
}

/** The PNG with `chunk` put right before the first chunk of type `before`. */
export function insertChunk(png, chunk, before) {
  const parts = [pngSignature];
  let done = false;
  for (const [type, bytes] of pngChunks(png)) {
    if (!done && type === before) { parts.push(chunk); done = true; }
    parts.push(bytes);
  }
  return Buffer.concat(parts);
}

export function acTL(frames = 2) {
  const data = Buffer.alloc(8);
  data.writeUInt32BE(frames);
  return pngChunk('acTL', data);
}

function riffChunk(type, data) {
  const head = Buffer.alloc(8);
  head.write(type, 0, 'latin1');
  head.writeUInt32LE(data.length, 4);
  return Buffer.concat([head, data, Buffer.alloc(data.length % 2)]);
}

function riff(chunks) {
  const body = Buffer.concat([Buffer.from('WEBP'), ...chunks]);
  const head = Buffer.alloc(8);
  head.write('RIFF');
  head.writeUInt32LE(body.length, 4);
  return Buffer.concat([head, body]);
}

/** The chunks after "WEBP" of a simple-format WebP. */
function webpChunks(webp) {
  return webp.subarray(12);
}

/** A still WebP in the extended format: VP8X with `flags`, the image, and an XMP chunk when flagged. */
export function extendedWebp(simple, width, height, flags) {
  const header = Buffer.alloc(10);
  header[0] = flags;
  header.writeUIntLE(width - 1, 4, 3);
  header.writeUIntLE(height - 1, 7, 3);
  const xmp = flags & 0x04 ? [riffChunk('XMP ', Buffer.from('<x:xmpmeta xmlns:x="adobe:ns:meta/"/>'))] : [];
  return riff([riffChunk('VP8X', header), webpChunks(simple), ...xmp]);
}

/** A JPEG with the frame header's size replaced, so only the header claims it. */
export function jpegClaiming(jpeg, width, height) {
  const bytes = Buffer.from(jpeg);
  for (let at = 2; at + 4 <= bytes.length;) {
    const marker = bytes[at + 1];
    if (marker >= 0xc0 && marker <= 0xcf && ![0xc4, 0xc8, 0xcc].includes(marker)) {
      bytes.writeUInt16BE(height, at + 5);
      bytes.writeUInt16BE(width, at + 7);
      return bytes;
    }
    at += 2 + bytes.readUInt16BE(at + 2);
  }
  throw new Error('no frame header');
}

/** The JPEG with APPn segments of `length` body bytes put after SOI. */
export function jpegWithSegments(jpeg, marker, count, length) {
  const segment = Buffer.alloc(4 + length, 0x20);
  segment.writeUInt16BE(0xff00 | marker);
  segment.writeUInt16BE(length + 2, 2);
  return Buffer.concat([jpeg.subarray(0, 2), ...Array(count).fill(segment), jpeg.subarray(2)]);
}

/** The JPEG with junk bytes after its first segment, which decoders skip. */
export function jpegWithJunk(jpeg) {
  const end = 4 + jpeg.readUInt16BE(4);
  return Buffer.concat([jpeg.subarray(0, end), Buffer.alloc(3), jpeg.subarray(end)]);
}
