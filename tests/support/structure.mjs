// An independent reading of image structure, for deciding what the engine
// must answer for a file: its signature, animation marks, header size, and
// whether the bytes reach the image's end.
import { readFileSync } from 'node:fs';
import { jpegScans, pngChunks } from './images.mjs';

export function signatureType(bytes) {
  if (bytes.length >= 3 && bytes[0] === 0xff && bytes[1] === 0xd8 && bytes[2] === 0xff) return 'image/jpeg';
  if (bytes.length >= 4 && bytes.subarray(0, 4).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47]))) return 'image/png';
  if (bytes.length >= 12 && bytes.toString('latin1', 8, 12) === 'WEBP') return 'image/webp';
  return null;
}

/** Chunk types of a PNG up to and including the first IDAT. */
export function pngChunksToIdat(bytes) {
  const types = [];
  let at = 8;
  while (at + 8 <= bytes.length) {
    const type = bytes.toString('latin1', at + 4, at + 8);
    types.push(type);
    if (type === 'IDAT') break;
    at += bytes.readUInt32BE(at) + 12;
  }
  return types;
}

export function webpAnimationFlag(bytes) {
  return bytes.toString('latin1', 12, 16) === 'VP8X' && (bytes[20] & 0x02) !== 0;
}

function jpegFrame(bytes) {
  let at = 2;
  while (at + 4 <= bytes.length) {
    if (bytes[at] !== 0xff) return null;
    const marker = bytes[at + 1];
    if (marker === 0xff) { at++; continue; }
    if (marker === 0x01 || (marker >= 0xd0 && marker <= 0xd7)) { at += 2; continue; }
    if ([0xc0, 0xc1, 0xc2, 0xc3, 0xc5, 0xc6, 0xc7, 0xc9, 0xca, 0xcb, 0xcd, 0xce, 0xcf].includes(marker)) {
      if (at + 9 > bytes.length) return null;
      return { marker, precision: bytes[at + 4], height: bytes.readUInt16BE(at + 5), width: bytes.readUInt16BE(at + 7) };
    }
    if (marker === 0xda || marker === 0xd9) return null;
    at += 2 + bytes.readUInt16BE(at + 2);
  }
  return null;
}

/** Width and height as the file's header states them, or null. */
export function headerSize(bytes, type) {
  if (type === 'image/jpeg') {
    const frame = jpegFrame(bytes);
    return frame && { width: frame.width, height: frame.height, frame };
  }
  if (type === 'image/png') {
    if (bytes.length < 24 || bytes.toString('latin1', 12, 16) !== 'IHDR') return null;
    return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
  }
  if (type === 'image/webp' && bytes.length >= 25) {
    const chunk = bytes.toString('latin1', 12, 16);
    if (chunk === 'VP8X' && bytes.length >= 30) return { width: bytes.readUIntLE(24, 3) + 1, height: bytes.readUIntLE(27, 3) + 1 };
    if (chunk === 'VP8L' && bytes[20] === 0x2f) {
      const bits = bytes.readUInt32LE(21);
      return { width: (bits & 0x3fff) + 1, height: ((bits >>> 14) & 0x3fff) + 1 };
    }
    if (chunk === 'VP8 ' && bytes.length >= 30 && bytes[23] === 0x9d && bytes[24] === 0x01 && bytes[25] === 0x2a) {
      return { width: bytes.readUInt16LE(26) & 0x3fff, height: bytes.readUInt16LE(28) & 0x3fff };
    }
  }
  return null;
}

/**
 * The print resolution a file records, in dots per inch as [x, y], or null:
 * a JPEG's JFIF density (APP0 right after the start), a PNG's pHYs before
 * its image data. Densities per centimetre or metre are rounded to inches.
 */
export function printDensity(bytes, type) {
  if (type === 'image/jpeg') {
    if (bytes.length < 18 || bytes[3] !== 0xe0 || bytes.toString('latin1', 6, 11) !== 'JFIF\0') return null;
    const [x, y] = [bytes.readUInt16BE(14), bytes.readUInt16BE(16)];
    if (bytes[13] === 1) return [x, y];
    return bytes[13] === 2 ? [Math.round(x * 2.54), Math.round(y * 2.54)] : null;
  }
  if (type !== 'image/png') return null;
  for (let at = 8; at + 12 <= bytes.length;) {
    const length = bytes.readUInt32BE(at);
    const chunk = bytes.toString('latin1', at + 4, at + 8);
    if (chunk === 'IDAT') return null;
    if (chunk === 'pHYs' && length === 9 && bytes[at + 16] === 1) {
      return [bytes.readUInt32BE(at + 8), bytes.readUInt32BE(at + 12)].map((perMetre) => Math.round(perMetre * 0.0254));
    }
    at += length + 12;
  }
  return null;
}

/**
 * Whether the bytes hold the image's end: an EOI after a JPEG's last scan,
 * a PNG's whole IEND chunk, a WebP's RIFF container within the file. A file
 * without it is cut short, whatever a decoder makes of it.
 */
export function endsWithin(bytes) {
  const type = signatureType(bytes);
  if (type === 'image/jpeg') {
    const { scans, end } = jpegScans(bytes);
    return scans.length > 0 && end !== null;
  }
  if (type === 'image/png') return pngChunks(bytes).some((chunk) => chunk.type === 'IEND');
  return type === 'image/webp' && bytes.length >= 20 && bytes.readUInt32LE(4) + 8 <= bytes.length;
}

/** What the engine's rules look at in a file: its bytes, signature, animation marks and header size. */
export function readStructure(path) {
  const bytes = readFileSync(path);
  const type = signatureType(bytes);
  return {
    bytes,
    type,
    animatedPng: type === 'image/png' && pngChunksToIdat(bytes).includes('acTL'),
    animatedWebp: type === 'image/webp' && webpAnimationFlag(bytes),
    size: type && headerSize(bytes, type),
  };
}
