// Real photos in each format the page takes, and the same photos cut short
// where an interrupted copy may stop: at the end of the header (all that a
// decoder needs to know the size, and no pixel), inside the first and the
// last scan (or image-data chunk), and just before the end marker.
// The cut points are found by reading each file's structure here, not by
// the page's own rules.
import { join } from 'node:path';
import { corpusFile, corpusFolder } from './corpus.mjs';
import {
  concat, jpegScans, jpegWithExifThumbnail, pngChunks, pngFromChunks, riffChunks,
} from './images.mjs';
import { imageMagick } from './tools.mjs';

const photo = join(corpusFolder, 'jpeg/pil__flower.jpg'); // 480 × 360, with an ICC profile
const thumbnail = corpusFile('jpeg/ljt__testorig.jpg');

/** The PNG with its image data split into chunks of `size` bytes, as libpng writes it. */
function rechunked(png, size) {
  const chunks = pngChunks(png);
  const data = concat(chunks.filter(({ type }) => type === 'IDAT').map(({ data }) => data));
  const idat = [];
  for (let at = 0; at < data.length; at += size) idat.push({ type: 'IDAT', data: data.subarray(at, at + size) });
  const first = chunks.findIndex(({ type }) => type === 'IDAT');
  return pngFromChunks([...chunks.slice(0, first), ...idat, ...chunks.filter(({ type }) => type !== 'IDAT').slice(first)]);
}

/** Where each chunk of a PNG begins: [{type, at, length}]. */
function pngLayout(png) {
  let at = 8;
  return pngChunks(png).map(({ type, data }) => {
    const chunk = { type, at, length: data.length };
    at += 12 + data.length;
    return chunk;
  });
}

/** Where each chunk of a WebP begins: [{fourcc, at, length}]. */
function webpLayout(webp) {
  let at = 12;
  return riffChunks(webp).chunks.map(({ fourcc, data }) => {
    const chunk = { fourcc, at, length: data.length };
    at += 8 + data.length + (data.length & 1);
    return chunk;
  });
}

const within = (start, end, share) => Math.floor(start + (end - start) * share);

function jpegCuts(jpeg) {
  const { scans, end } = jpegScans(jpeg);
  const last = scans[scans.length - 1];
  return {
    'at the end of the header': scans[0] + 2 + jpeg.readUInt16BE(scans[0] + 2),
    'inside the first scan': within(scans[0], scans[1] ?? end, 0.5),
    'inside the last scan': within(last, end, 0.9),
    'just before the end marker': end,
  };
}

function pngCuts(png) {
  const chunks = pngLayout(png);
  const idat = chunks.filter(({ type }) => type === 'IDAT');
  const middle = ({ at, length }) => at + 8 + Math.floor(length / 2);
  return {
    'at the end of the header': idat[0].at + 8,
    'inside the first scan': middle(idat[0]),
    'inside the last scan': middle(idat[idat.length - 1]),
    'just before the end marker': chunks[chunks.length - 1].at,
  };
}

function webpCuts(webp) {
  const bitstream = webpLayout(webp).find(({ fourcc }) => fourcc === 'VP8 ' || fourcc === 'VP8L');
  const start = bitstream.at + 8;
  return {
    'at the end of the header': start + 10, // a VP8 frame header, or VP8L's and more
    'inside the first scan': within(start, start + bitstream.length, 0.3),
    'inside the last scan': within(start, start + bitstream.length, 0.9),
    'just before the end marker': webp.length - 1,
  };
}

const encoded = (args, format) => imageMagick([photo, ...args], format);
const baseline = () => encoded(['-quality', '90'], 'jpeg');
const progressive = () => encoded(['-quality', '90', '-interlace', 'Plane'], 'jpeg');

// Each format: its extension, how the photo is written in it, where to cut.
const recipes = {
  'baseline JPEG': ['jpg', baseline, jpegCuts],
  'baseline JPEG with an EXIF thumbnail': ['jpg', () => jpegWithExifThumbnail(baseline(), thumbnail), jpegCuts],
  'progressive JPEG': ['jpg', progressive, jpegCuts],
  'progressive JPEG with an EXIF thumbnail': ['jpg', () => jpegWithExifThumbnail(progressive(), thumbnail), jpegCuts],
  PNG: ['png', () => rechunked(encoded([], 'png'), 8192), pngCuts],
  'lossy WebP': ['webp', () => encoded(['-quality', '90'], 'webp'), webpCuts],
  'lossless WebP': ['webp', () => encoded(['-define', 'webp:lossless=true'], 'webp'), webpCuts],
};

export const photoFormats = Object.keys(recipes);

/**
 * The photo in each format, whole, and where each cut falls in it.
 * @returns {{format: string, extension: string, whole: Buffer, cuts: Record<string, number>}[]}
 */
export function photos() {
  return Object.entries(recipes).map(([format, [extension, make, cutsOf]]) => {
    const whole = Buffer.from(make());
    return { format, extension, whole, cuts: cutsOf(whole) };
  });
}
