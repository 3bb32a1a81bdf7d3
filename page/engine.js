// The page's image engine: sizing arithmetic, sniffing and decoding, print
// resolution stamping, conversion and output naming. Only declarations live
// here; the controller calls them. Browser facilities are reached through the
// globals at call time.

/**
 * What `inspect` learns about one accepted image.
 * @typedef {object} Inspection
 * @property {Blob} blob    the bytes as read, unchanged
 * @property {number} w     decoded width in pixels
 * @property {number} h     decoded height in pixels
 * @property {string} thumb PNG data: URL, long side 96 pixels
 * @property {string} type  sniffed media type: image/jpeg, image/png or image/webp
 */

/**
 * One image of the list: an inspection that the controller completed.
 * `path` is the file's name or the entry's path inside its archive; `zip` is
 * true for archive entries; `info` is the detail line of the item's row;
 * `width` and `height` are the target size in pixels and `dpi` the print
 * resolution, 0 in pixel units.
 * @typedef {Inspection & {path: string, zip: boolean, info: HTMLElement,
 *   width: number, height: number, dpi: number}} Item
 */

// ---- Sizing rules -------------------------------------------------------

const MB = 1024 * 1024;
const maxArea = 32000000;
const maxSide = 12000;
const maxDpi = 2400;
// Largest source area in pixels that is decoded at all.
const maxSourceArea = 64000000;
const thumbSide = 96;
const cmPerInch = 2.54;

// One double division per mode (two in box mode), so ties come out as the
// order of operations decides.
const scaleFactors = {
  long: (w, h, a) => a / Math.max(w, h),
  width: (w, h, a) => a / w,
  height: (w, h, a) => a / h,
  box: (w, h, a, b) => Math.min(a / w, b / h),
};

// Math.round sends halves towards +∞, as the sizing rules want; a side never
// drops below one pixel.
function targetSide(side, factor) {
  const rounded = Math.round(side * factor);
  return rounded >= 1 ? rounded : 1;
}

/** @returns {[number, number]} target width and height */
function dimensions(w, h, mode, a, b) {
  const factor = scaleFactors[mode](w, h, a, b);
  return [targetSide(w, factor), targetSide(h, factor)];
}

function px(value, printing, dpi) {
  return printing ? Math.round(value * dpi / cmPerInch) : value;
}

function valid(n) {
  return Number.isInteger(n) && n >= 1 && n <= maxSide;
}

function validDpi(dpi) {
  return Number.isInteger(dpi) && dpi >= 1 && dpi <= maxDpi;
}

function fits(width, height) {
  return valid(width) && valid(height) && width * height <= maxArea;
}

/** @returns {number} centimetres */
function printSize(pixels, dpi) {
  return pixels * cmPerInch / dpi;
}

// ---- Byte helpers ---------------------------------------------------------

function u16be(bytes, at) {
  return bytes[at] << 8 | bytes[at + 1];
}

function u32be(bytes, at) {
  return (bytes[at] << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3]) >>> 0;
}

function u16le(bytes, at) {
  return bytes[at] | bytes[at + 1] << 8;
}

function u24le(bytes, at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16;
}

function ascii(text) {
  return Array.from(text, (c) => c.charCodeAt(0));
}

function matches(bytes, at, expected) {
  return expected.every((byte, i) => bytes[at + i] === byte);
}

async function readBytes(blob, start, end) {
  return new Uint8Array(await blob.slice(start, end).arrayBuffer());
}

// ---- Header sizes ---------------------------------------------------------
// Each reader returns {w, h}, {need: n} when it needs the first n bytes to go
// on, or null when it cannot tell; then the decoder decides.

// SOF0 to SOF15 carry the frame size; C4 (DHT), C8 (JPG) and CC (DAC) share
// the range but are not frames.
function isFrameMarker(marker) {
  return marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc;
}

// Markers without a length field: TEM and the restart markers.
function isStandalone(marker) {
  return marker === 0x01 || (marker >= 0xd0 && marker <= 0xd7);
}

// Where the first segment whose marker `wanted` takes begins: {at}, {need: n}
// for the first n bytes to go on, or null. With `strays`, bytes where a
// marker belongs are passed over, as the decoders do.
function jpegSegmentAt(bytes, wanted, strays = false) {
  let at = 2;
  for (;;) {
    if (at + 4 > bytes.length) return { need: at + 4 };
    if (bytes[at] !== 0xff) {
      if (!strays) return null;
      const next = bytes.indexOf(0xff, at);
      if (next < 0) return { need: bytes.length + 4 };
      at = next;
      continue;
    }
    const marker = bytes[at + 1];
    if (marker === 0xff) { at += 1; continue; } // fill byte
    if (isStandalone(marker)) { at += 2; continue; }
    if (wanted(marker)) return { at };
    if (marker === 0xd9 || marker === 0xda || marker === 0xd8) return null; // not before what is wanted
    const length = u16be(bytes, at + 2);
    if (length < 2) return null;
    at += 2 + length;
  }
}

function jpegSize(bytes) {
  const frame = jpegSegmentAt(bytes, isFrameMarker);
  if (!frame?.at) return frame;
  if (frame.at + 9 > bytes.length) return { need: frame.at + 9 };
  return { w: u16be(bytes, frame.at + 7), h: u16be(bytes, frame.at + 5) };
}

const SOS = 0xda;
const jpegFirstScan = (bytes) => jpegSegmentAt(bytes, (marker) => marker === SOS, true);

function pngSize(bytes) {
  if (bytes.length < 24 || !matches(bytes, 12, ascii('IHDR'))) return null;
  return { w: u32be(bytes, 16), h: u32be(bytes, 20) };
}

function webpSize(bytes) {
  const chunk = String.fromCharCode(...bytes.subarray(12, 16));
  if (chunk === 'VP8X' && bytes.length >= 30) {
    return { w: u24le(bytes, 24) + 1, h: u24le(bytes, 27) + 1 };
  }
  if (chunk === 'VP8L' && bytes.length >= 25 && bytes[20] === 0x2f) {
    const bits = bytes[21] | bytes[22] << 8 | bytes[23] << 16 | bytes[24] << 24;
    return { w: (bits & 0x3fff) + 1, h: (bits >>> 14 & 0x3fff) + 1 };
  }
  if (chunk === 'VP8 ' && bytes.length >= 30 && matches(bytes, 23, [0x9d, 0x01, 0x2a])) {
    // The top two bits of each field are an upscaling hint, not size.
    return { w: u16le(bytes, 26) & 0x3fff, h: u16le(bytes, 28) & 0x3fff };
  }
  return null;
}

// ---- Animation marks --------------------------------------------------------

// The extended header's animation flag; 0x04 beside it is XMP, which stills carry.
const webpAnimationFlag = 0x02;

function webpAnimated(head) {
  return matches(head, 12, ascii('VP8X')) && (head[20] & webpAnimationFlag) !== 0;
}

const acTL = 0x6163544c;
const IDAT = 0x49444154;

/**
 * Where the first chunk of one of `types` begins, and which it is; null when
 * none does. The walk reads chunk headers, not the whole file: from `head`
 * (the blob's first bytes), and past it from a window read at the header it
 * lands on, so that many small chunks cost few reads. A length that points
 * past the blob's end ends the walk.
 * @returns {Promise<{at: number, type: number} | null>}
 */
async function pngFirstChunk(head, blob, types) {
  let window = head;
  let windowAt = 0;
  let at = 8;
  while (at + 8 <= blob.size) {
    if (at + 8 > windowAt + window.length) {
      window = await readBytes(blob, at, at + headLength);
      windowAt = at;
    }
    const type = u32be(window, at - windowAt + 4);
    if (types.includes(type)) return { at, type };
    at += 12 + u32be(window, at - windowAt);
  }
  return null;
}

/** An acTL before the first IDAT makes an animated PNG; after it, it is ignored. */
async function pngAnimated(head, blob) {
  return (await pngFirstChunk(head, blob, [acTL, IDAT]))?.type === acTL;
}

// ---- Completeness -------------------------------------------------------------
// Chromium's decoder refuses a file cut short. Firefox's hands back what is
// there, the rest white; WebKit's a bitmap of the stated size with nothing
// painted, even for a PNG whose image data is whole but whose IEND is
// missing. Neither raises anything. So an image is taken only when its bytes
// reach the format's end, looked for in a slice at the file's end and, only
// when that slice holds none, by a walk from the start.

// Enough for the end and for what most cameras and editors write after it.
const tailLength = 64 * 1024;

function u32le(bytes, at) {
  return (bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24) >>> 0;
}

/** Where `pattern` last begins in `bytes`, or -1. */
function lastAt(bytes, pattern) {
  for (let at = bytes.length - pattern.length; at >= 0; at--) {
    at = bytes.lastIndexOf(pattern[0], at);
    if (at < 0 || matches(bytes, at, pattern)) return at;
  }
  return -1;
}

/** The file's last bytes, none before `from`. */
async function readTail(blob, from) {
  const at = Math.max(from, blob.size - tailLength);
  return readBytes(blob, at, Math.max(at, blob.size));
}

const EOI = [0xff, 0xd9];

/**
 * Just past the EOI that ends the image whose first scan's segment begins at
 * `at`, or null when the bytes stop first. Segments between scans are passed
 * by their lengths, so a byte inside them never counts as an end; in the
 * entropy-coded data 0xFF goes on with a stuffed 0x00, a restart marker or
 * another 0xFF. An EXIF thumbnail, which ends in an EOI of its own, lies
 * before the first scan; a second picture (MPF, a gain map) after this EOI.
 */
function jpegEnd(bytes, at) {
  for (;;) {
    if (at + 4 > bytes.length) return null;
    at += 2 + u16be(bytes, at + 2);
    for (;;) {
      const ff = bytes.indexOf(0xff, at);
      if (ff < 0 || ff + 1 >= bytes.length) return null;
      const next = bytes[ff + 1];
      if (next === 0xd9) return ff + 2;
      if (next === 0xff) { at = ff + 1; continue; }
      if (next === 0x00 || isStandalone(next)) { at = ff + 2; continue; }
      at = ff;
      break;
    }
  }
}

async function jpegWhole(head, blob) {
  const scan = (await grown(blob, head, jpegFirstScan)).found;
  if (!scan) return false;
  if (lastAt(await readTail(blob, scan.at), EOI) >= 0) return true;
  // Cut, or a long trailer such as a motion photo's video: the walk decides.
  return jpegEnd(new Uint8Array(await blob.arrayBuffer()), scan.at) !== null;
}

const IEND = 0x49454e44;
// An IEND chunk's length, which is 0, and its type.
const pngEnd = [0, 0, 0, 0, ...ascii('IEND')];

/**
 * An IEND after the header, in the tail or else by the chunk walk. Without
 * IEND the file is refused, even where its image data is whole: telling
 * that would mean inflating all of it, and WebKit paints none of it.
 */
async function pngWhole(head, blob) {
  const tail = await readTail(blob, pngHeadLength);
  const at = lastAt(tail, pngEnd);
  if (at >= 0 && at + 12 <= tail.length) return true;
  const end = await pngFirstChunk(head, blob, [IEND]);
  return end !== null && end.at + 12 <= blob.size;
}

/** Whether the RIFF container fits the file, and each chunk the container. */
async function webpWhole(head, blob) {
  if (head.length < 12) return false;
  const end = 8 + u32le(head, 4);
  if (end > blob.size || end < 20) return false;
  let window = head;
  let windowAt = 0;
  for (let at = 12; at < end;) {
    if (at + 8 > end) return false;
    if (at + 8 > windowAt + window.length) {
      window = await readBytes(blob, at, at + headLength);
      windowAt = at;
    }
    const size = u32le(window, at - windowAt + 4);
    if (at + 8 + size > end) return false;
    at += 8 + size + (size & 1); // chunks are padded to an even length
  }
  return true;
}

// Whether a source holds no transparency, so that a transparent pixel in its
// bitmap is one the decoder never painted: WebKit's empty bitmap, for one.

const tRNS = 0x74524e53;
const pngAlphaBit = 0x04; // of the IHDR colour type

async function pngOpaque(head, blob) {
  return (head[25] & pngAlphaBit) === 0 && (await pngFirstChunk(head, blob, [tRNS, IDAT]))?.type !== tRNS;
}

const webpAlphaFlag = 0x10; // VP8X's flags; VP8L's alpha hint is the same bit of its fourth size byte

function webpOpaque(head) {
  const chunk = String.fromCharCode(...head.subarray(12, 16));
  if (chunk === 'VP8 ') return true;
  if (chunk === 'VP8L') return (head[24] & webpAlphaFlag) === 0;
  if (chunk === 'VP8X') return (head[20] & webpAlphaFlag) === 0;
  return false;
}

/** Whether the decoder painted the bitmap's last pixel. */
function painted(bitmap) {
  const canvas = document.createElement('canvas');
  canvas.width = 1;
  canvas.height = 1;
  try {
    const context = canvas.getContext('2d', { willReadFrequently: true });
    if (!context) throw new Error('no drawing context for the canvas');
    context.drawImage(bitmap, bitmap.width - 1, bitmap.height - 1, 1, 1, 0, 0, 1, 1);
    return context.getImageData(0, 0, 1, 1).data[3] !== 0;
  } finally {
    canvas.width = 0;
  }
}

// ---- Print-resolution stamping ---------------------------------------------

function jfifSegment(dpi) {
  const hi = dpi >> 8;
  const lo = dpi & 0xff;
  return new Uint8Array([
    0xff, 0xe0, 0x00, 0x10, ...ascii('JFIF'), 0x00,
    0x01, 0x01, // version 1.01
    0x01, // dots per inch
    hi, lo, hi, lo,
    0x00, 0x00, // no thumbnail
  ]);
}

// Bit by bit over 13 bytes: a table would be larger than the work it saves.
function crc32(bytes) {
  let crc = 0xffffffff;
  for (const byte of bytes) {
    crc ^= byte;
    for (let bit = 0; bit < 8; bit++) crc = crc >>> 1 ^ (crc & 1 ? 0xedb88320 : 0);
  }
  return (crc ^ 0xffffffff) >>> 0;
}

function u32bytes(n) {
  return [n >>> 24, n >>> 16 & 0xff, n >>> 8 & 0xff, n & 0xff];
}

const metresPerInch = 0.0254;

function physChunk(dpi) {
  const ppm = u32bytes(Math.round(dpi / metresPerInch));
  const body = [...ascii('pHYs'), ...ppm, ...ppm, 0x01]; // unit: metre
  return new Uint8Array([...u32bytes(9), ...body, ...u32bytes(crc32(body))]);
}

// SOI, the first segment's marker and length, and the "JFIF" that names it.
const jfifProbeLength = 10;

/** Where the file goes on after the encoder's own leading JFIF, which the stamp replaces; after SOI without one. */
function jfifEnd(bytes) {
  const encoderJfif = bytes[2] === 0xff && bytes[3] === 0xe0 && matches(bytes, 6, ascii('JFIF'));
  return encoderJfif ? 4 + u16be(bytes, 4) : 2;
}

function stampJpeg(bytes, dpi) {
  return [bytes.subarray(0, 2), jfifSegment(dpi), bytes.subarray(jfifEnd(bytes))];
}

// Signature and IHDR, which PNG places first.
const pngHeadLength = 33;

// Enough for the chunks that encoders write before the image data.
const pngProbeLength = 4096;

const pHYs = 0x70485973;

function stampPng(bytes, dpi) {
  const pieces = [bytes.subarray(0, pngHeadLength), physChunk(dpi)];
  let kept = pngHeadLength;
  let at = pngHeadLength;
  while (at + 12 <= bytes.length) {
    const end = at + 12 + u32be(bytes, at);
    if (end > bytes.length) break;
    if (u32be(bytes, at + 4) === pHYs) {
      if (kept < at) pieces.push(bytes.subarray(kept, at));
      kept = end;
    }
    at = end;
  }
  if (kept < bytes.length) pieces.push(bytes.subarray(kept));
  return pieces;
}

// ---- Formats ----------------------------------------------------------------

/**
 * Everything the page knows of one image format.
 * @typedef {object} Format
 * @property {string} type       media type
 * @property {{at: number, bytes: number[]}} signature  tested on the first bytes
 * @property {(head: Uint8Array) => ({w: number, h: number} | {need: number} | null)} headerSize
 *   the size the header states, {need: n} for the first n bytes to go on, or
 *   null when it cannot tell (then the decoder decides)
 * @property {(head: Uint8Array, blob: Blob) => boolean | Promise<boolean>} [animated]  refused when true
 * @property {string[]} names    lower-case endings of the names the intake takes
 * @property {{to: string, keep: string[]}} extension  what an output's extension
 *   becomes, unless it is one of `keep` in any letter case
 * @property {(bytes: Uint8Array, dpi: number) => Uint8Array[]} [stamp]
 *   the encoder's file as pieces, with the print resolution written in
 * @property {string} [printedAs] the type it is re-encoded to in print units, for want of a stamp
 * @property {(head: Uint8Array, blob: Blob) => Promise<boolean>} whole  whether the bytes reach the image's end
 * @property {(head: Uint8Array, blob: Blob) => boolean | Promise<boolean>} opaque  whether the source holds no transparency
 */

/** Tested in this order; the first signature that matches decides. @type {Format[]} */
const formats = [
  {
    type: 'image/jpeg', signature: { at: 0, bytes: [0xff, 0xd8, 0xff] }, headerSize: jpegSize,
    names: ['.jpg', '.jpeg'], extension: { to: '.jpg', keep: ['.jpg', '.jpeg'] }, stamp: stampJpeg,
    whole: jpegWhole, opaque: () => true,
  },
  {
    type: 'image/png', signature: { at: 0, bytes: [0x89, 0x50, 0x4e, 0x47] }, headerSize: pngSize,
    animated: pngAnimated, names: ['.png'], extension: { to: '.png', keep: [] }, stamp: stampPng,
    whole: pngWhole, opaque: pngOpaque,
  },
  {
    type: 'image/webp', signature: { at: 8, bytes: ascii('WEBP') }, headerSize: webpSize,
    animated: webpAnimated, names: ['.webp'], extension: { to: '.webp', keep: [] }, printedAs: 'image/png',
    whole: webpWhole, opaque: webpOpaque,
  },
];

function sniff(bytes) {
  return formats.find(({ signature }) => matches(bytes, signature.at, signature.bytes));
}

const formatOf = (type) => formats.find((format) => format.type === type);

/** Whether the intake takes a file of this name as an image. */
function isImageName(name) {
  const lower = name.toLowerCase();
  return formats.some((format) => format.names.some((ending) => lower.endsWith(ending)));
}

// ---- Inspection and decoding ----------------------------------------------

// Enough for the headers that photos carry before their frame header; the
// read grows only when a header runs on.
const headLength = 64 * 1024;

function joined(first, second) {
  const bytes = new Uint8Array(first.length + second.length);
  bytes.set(first);
  bytes.set(second, first.length);
  return bytes;
}

/**
 * What `reader` finds in the blob's first bytes, reading on from `head`
 * while it asks for more ({need: n}), null when the blob is too short; and
 * the bytes read so far, so that the next reader starts from them.
 */
async function grown(blob, head, reader) {
  let bytes = head;
  for (;;) {
    const found = reader(bytes);
    if (!found?.need) return { found, bytes };
    if (found.need > blob.size) return { found: null, bytes };
    const more = Math.max(found.need, 2 * bytes.length);
    bytes = joined(bytes, await readBytes(blob, bytes.length, more));
  }
}

/** @returns {Promise<{found: {w: number, h: number} | null, bytes: Uint8Array}>} */
function headerSize(blob, format, head) {
  return grown(blob, head, format.headerSize);
}

function tooLarge(w, h) {
  return w * h > maxSourceArea;
}

/**
 * The caller closes the bitmap.
 * @returns {Promise<ImageBitmap>}
 */
async function decode(blob) {
  const bitmap = await createImageBitmap(blob);
  if (tooLarge(bitmap.width, bitmap.height)) {
    bitmap.close();
    throw new Error('size');
  }
  return bitmap;
}

/**
 * `decode` for a source whose bytes reach its image's end and whose bitmap
 * the decoder painted; otherwise an error with no key, as the decoder's own
 * refusal gives. `head` is the blob's first bytes.
 * @returns {Promise<ImageBitmap>}
 */
async function decodeWhole(blob, format, head) {
  // The check's reads go on while the decoder works, rather than before it.
  const [whole, decoded] = await Promise.allSettled([format.whole(head, blob), decode(blob)]);
  if (whole.status === 'rejected' || !whole.value) {
    decoded.value?.close();
    throw whole.status === 'rejected' ? whole.reason : new Error('the image stops short of its end');
  }
  if (decoded.status === 'rejected') throw decoded.reason;
  const bitmap = decoded.value;
  try {
    if (!painted(bitmap) && await format.opaque(head, blob)) throw new Error('the decoder painted nothing');
  } catch (error) {
    bitmap.close();
    throw error;
  }
  return bitmap;
}

/** @returns {HTMLCanvasElement} the bitmap scaled onto a new canvas; the bitmap stays open */
function draw(bitmap, width, height) {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext('2d');
  if (!context) throw new Error('no drawing context for the canvas');
  context.imageSmoothingEnabled = true;
  context.imageSmoothingQuality = 'high';
  context.drawImage(bitmap, 0, 0, width, height);
  return canvas;
}

function thumbnail(bitmap) {
  const [width, height] = dimensions(bitmap.width, bitmap.height, 'long', thumbSide);
  const canvas = draw(bitmap, width, height);
  try {
    return canvas.toDataURL('image/png');
  } finally {
    canvas.width = 0;
  }
}

/** @returns {Promise<Inspection>} */
async function inspect(blob) {
  const head = await readBytes(blob, 0, headLength);
  const format = sniff(head);
  if (!format) throw new Error('format');
  if (await format.animated?.(head, blob)) throw new Error('animation');
  // Pixel bombs make the decoder fail or reach for gigabytes, so the header
  // is asked first; decode checks the bitmap as well.
  const { found: size, bytes } = await headerSize(blob, format, head);
  if (size && tooLarge(size.w, size.h)) throw new Error('size');
  const bitmap = await decodeWhole(blob, format, bytes);
  try {
    return { blob, w: bitmap.width, h: bitmap.height, thumb: thumbnail(bitmap), type: format.type };
  } finally {
    bitmap.close();
  }
}

/**
 * The encoder's file with the print resolution recorded: JFIF density for
 * JPEG, one pHYs chunk after IHDR for every other type. Made of slices of
 * `bytes`.
 * @param {Uint8Array} bytes
 * @returns {Blob}
 */
function density(bytes, dpi, type) {
  const stamp = formatOf(type)?.stamp ?? stampPng;
  return new Blob(stamp(bytes, dpi), { type });
}

// ---- Conversion and naming -------------------------------------------------

const quality = 0.96;

/**
 * What this engine's canvas encoder writes.
 * @typedef {object} Encoder
 * @property {boolean} webp        whether it writes WebP; WebKitGTK's writes PNG in its place
 * @property {boolean} pngDensity  whether its PNGs may carry a pHYs of their own,
 *   which the stamp must then find and drop
 */

/** What is assumed of an encoder that was not asked. @type {Encoder} */
const anyEncoder = { webp: true, pngDensity: true };

/** Whether a PNG has a pHYs before its image data; true also for bytes that are no PNG to walk. */
function pngDensityFirst(bytes) {
  if (sniff(bytes)?.type !== 'image/png') return true;
  for (let at = 8; at + 8 <= bytes.length; at += 12 + u32be(bytes, at)) {
    const type = u32be(bytes, at + 4);
    if (type === pHYs) return true;
    if (type === IDAT) return false;
  }
  return true;
}

/** Asked once, at load, of a canvas of one pixel. @returns {Encoder} */
function askEncoder() {
  const canvas = document.createElement('canvas');
  canvas.width = 1;
  canvas.height = 1;
  try {
    const png = canvas.toDataURL('image/png');
    return {
      webp: canvas.toDataURL('image/webp').startsWith('data:image/webp'),
      pngDensity: pngDensityFirst(new Uint8Array(ascii(atob(png.slice(png.indexOf(',') + 1))))),
    };
  } finally {
    canvas.width = 0;
  }
}

/**
 * The type an item is written in: in print units, and in pixel units where
 * the engine cannot write its type (`webp` false), the one it is printed as.
 */
function targetType(item, webp = true) {
  const printedAs = formatOf(item.type).printedAs ?? item.type;
  return item.dpi !== 0 || (item.type === 'image/webp' && !webp) ? printedAs : item.type;
}

// Chromium encodes JPEG and PNG in idle time, which opens when a frame ends.
// Once the frame a click brought is over and nothing is left to draw, none
// opens, and the encoder starts only at its one-second fallback; a frame
// opens one. Most encodes follow a frame anyway (the status line's), and a
// frame asked for with each encode costs one more: so one is asked for only
// when the encode has not ended this long after it began, longer than most
// encodes take and well before the fallback.
const encodeWait = 200; // ms

function encodeCanvas(canvas, type) {
  return new Promise((resolve) => {
    const late = setTimeout(() => requestAnimationFrame(() => {}), encodeWait);
    canvas.toBlob((blob) => {
      clearTimeout(late);
      resolve(blob);
    }, type, quality);
  });
}

/** @param {Item} item @param {Encoder} [encoder] @returns {Promise<Blob>} */
async function convert(item, encoder = anyEncoder) {
  const type = targetType(item, encoder.webp);
  if (item.dpi === 0 && item.width === item.w && item.height === item.h) return item.blob;
  // The intake read the header's size already; decode still checks the
  // bitmap, and the bytes are checked again, for a file that changed on disk since.
  const head = await readBytes(item.blob, 0, headLength);
  const bitmap = await decodeWhole(item.blob, sniff(head) ?? formatOf(item.type), head);
  let canvas;
  try {
    canvas = draw(bitmap, item.width, item.height);
  } finally {
    bitmap.close();
  }
  let encoded;
  try {
    encoded = await encodeCanvas(canvas, type);
  } finally {
    canvas.width = 0;
  }
  // The browser writes PNG in place of a type it cannot encode.
  if (!encoded || encoded.type !== type) throw new Error('encode');
  return item.dpi === 0 ? encoded : stampEncoded(encoded, item.dpi, type, encoder.pngDensity);
}

/**
 * The encoder's file with the print resolution written in, as `density`
 * makes it, read only as far as the stamp changes it: a JPEG's density sits
 * in its first segment and a PNG's pHYs before the first IDAT. The image
 * data goes on as a slice of the encoded blob, never read back. A PNG from
 * an encoder that writes no pHYs (`pngDensity` false) is not read at all:
 * any read waits until the browser holds the whole encoded file, which
 * otherwise happens while the next image is decoded.
 * @param {Blob} encoded
 * @returns {Promise<Blob>}
 */
async function stampEncoded(encoded, dpi, type, pngDensity = true) {
  if (type === 'image/jpeg') {
    const head = await readBytes(encoded, 0, jfifProbeLength);
    return new Blob([head.subarray(0, 2), jfifSegment(dpi), encoded.slice(jfifEnd(head))], { type });
  }
  if (!pngDensity) {
    return new Blob([encoded.slice(0, pngHeadLength), physChunk(dpi), encoded.slice(pngHeadLength)], { type });
  }
  let head = await readBytes(encoded, 0, pngProbeLength);
  const idat = await pngFirstChunk(head, encoded, [IDAT]);
  // Never for an encoder's output; a whole-file stamp still drops every pHYs.
  if (!idat) return density(new Uint8Array(await encoded.arrayBuffer()), dpi, type);
  head = idat.at <= head.length ? head.subarray(0, idat.at) : await readBytes(encoded, 0, idat.at);
  return new Blob([...stampPng(head, dpi), encoded.slice(idat.at)], { type });
}

// Where the file name's extension begins: its last dot, unless that dot
// belongs to a folder name; the path's end when there is none.
function extensionAt(path) {
  const dot = path.lastIndexOf('.');
  return dot > path.lastIndexOf('/') ? dot : path.length;
}

/** @returns {string} path with the extension that the output's declared type takes */
function withExtension(path, type) {
  const format = formatOf(type);
  if (!format) return path;
  const { to, keep } = format.extension;
  const at = extensionAt(path);
  return keep.includes(path.slice(at).toLowerCase()) ? path : path.slice(0, at) + to;
}

// Characters that Windows and archivers refuse in a name.
const unsafeCharacters = /[<>:|?*"\u0000-\u001f]/g;
// Names that Windows keeps for devices, also before an extension: no file or
// folder can be made under them.
const deviceName = /^(con|prn|aux|nul|com[0-9\u00b9\u00b2\u00b3]|lpt[0-9\u00b9\u00b2\u00b3]) *(?=\.|$)/i;

/**
 * One component as Windows can make it: refused characters become "_", and
 * a device name, or a name that ends in a dot or a space (which Windows
 * would drop), gets a "_" after it. Any other name stays as it is.
 */
function safePart(part) {
  const safe = part.replace(unsafeCharacters, '_').replace(deviceName, '$&_');
  return /[. ]$/.test(safe) ? `${safe}_` : safe;
}

// " (2)" before the extension of one path component, or at its end: a
// folder's name is numbered as a file's is.
function numbered(part, counter) {
  const at = extensionAt(part);
  return `${part.slice(0, at)} (${counter})${part.slice(at)}`;
}

/**
 * A safe path, unique within one export: `used` holds the lower-case paths
 * handed out so far, and their folders with a trailing "/", and gains this
 * one. A path that is a file in one place and a folder in another could not
 * be unpacked, so neither may take the other's place.
 * @param {string} name
 * @param {Set<string>} used
 */
function uniquePath(name, used) {
  const parts = name.replace(/\\/g, '/').split('/')
    .filter((part) => part !== '' && part !== '.' && part !== '..')
    .map(safePart);
  const folders = [];
  for (const part of parts.slice(0, -1)) {
    let folder = part;
    for (let counter = 2; used.has([...folders, folder].join('/').toLowerCase()); counter++) {
      folder = numbered(part, counter);
    }
    folders.push(folder);
  }
  const file = parts[parts.length - 1];
  let candidate = [...folders, file].join('/');
  for (let counter = 2; used.has(candidate.toLowerCase()) || used.has(`${candidate.toLowerCase()}/`); counter++) {
    candidate = [...folders, numbered(file, counter)].join('/');
  }
  used.add(candidate.toLowerCase());
  folders.forEach((_, i) => used.add(`${folders.slice(0, i + 1).join('/').toLowerCase()}/`));
  return candidate;
}
