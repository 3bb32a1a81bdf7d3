// inspect and decode in the built document: signatures, refusals, limits,
// thumbnails, and every bitmap and canvas given back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { engineSession, inspectIn, pngDataSize, outcomeOf, assertReleased } from '../support/page-engine.mjs';
import { makePng, insertChunk, acTL, extendedWebp, jpegClaiming, jpegWithSegments, jpegWithJunk } from '../support/images.mjs';
import { imageMagick } from '../support/tools.mjs';

const session = engineSession();

const jpeg = imageMagick(['-size', '40x30', 'gradient:red-blue'], 'jpeg');
const png = imageMagick(['-size', '40x30', 'gradient:red-blue'], 'png');
const losslessWebp = imageMagick(['-size', '40x30', 'gradient:red-blue', '-define', 'webp:lossless=true'], 'webp');
const lossyWebp = imageMagick(['-size', '40x30', 'gradient:red-blue', '-quality', '80'], 'webp');

const blackPng = (width, height, rows) => makePng({ width, height, rows });

test('signatures decide the type; refusals carry their key', async (t) => {
  const cases = [
    // name, bytes, outcome, type
    ['JPEG', jpeg, 'accepted', 'image/jpeg'],
    ['PNG', png, 'accepted', 'image/png'],
    ['lossless WebP', losslessWebp, 'accepted', 'image/webp'],
    ['lossy WebP', lossyWebp, 'accepted', 'image/webp'],
    // Only bytes 8 to 11 are sniffed; the decoder decides about the rest.
    ['WEBP behind another container tag', Buffer.concat([Buffer.from('RIFX\xff\xff\xff\xff', 'latin1'), losslessWebp.subarray(8)]), ['accepted', 'keyless error']],
    ['empty', Buffer.alloc(0), 'format'],
    ['one byte', Buffer.from([0xff]), 'format'],
    ['two bytes', Buffer.from([0xff, 0xd8]), 'format'],
    ['GIF', imageMagick(['-size', '4x3', 'xc:red'], 'gif'), 'format'],
    ['BMP', imageMagick(['-size', '4x3', 'xc:red'], 'bmp'), 'format'],
    ['text', Buffer.from('hello, this is not an image at all'), 'format'],
    ['PNG signature, nothing else', Buffer.from('89504e47', 'hex'), 'keyless error'],
    ['WEBP at bytes 8 to 11 over noise', Buffer.from('12345678WEBPnoise and more noise'), 'keyless error'],
    ['PNG with damaged image data', Buffer.concat([png.subarray(0, 60), Buffer.alloc(200, 0x5a)]), 'keyless error'],
    ['JPEG cut after its header', jpeg.subarray(0, 200), 'keyless error'],
  ];
  for (const [name, bytes, expected, type] of cases) {
    await t.test(name, async () => {
      const seen = await inspectIn(session.page, bytes);
      assert.ok([expected].flat().includes(outcomeOf(seen)), `${name}: ${seen.error ?? 'accepted'}`);
      if (type) {
        assert.equal(seen.result.type, type, name);
        assert.deepEqual([seen.result.w, seen.result.h], [40, 30], name);
        assert.ok(seen.result.same, `${name}: the result holds the inspected blob`);
      }
      assertReleased(seen.resources, name);
    });
  }
});

// WebKit's decoder gives a bitmap with nothing painted for a frame it could
// not finish; for a source that holds no transparency that is no picture.
test('a bitmap with nothing painted is refused for a source without transparency, and given back', async () => {
  const cases = [
    ['JPEG', jpeg, 'keyless error'],
    ['PNG', png, 'keyless error'],
    ['lossy WebP', lossyWebp, 'keyless error'],
    ['lossless WebP', losslessWebp, 'keyless error'],
    ['PNG with alpha', imageMagick(['-size', '40x30', 'gradient:red-blue'], 'png32'), 'accepted'],
    ['WebP with alpha', imageMagick(['-size', '40x30', 'gradient:red-none', '-define', 'webp:lossless=true'], 'webp'), 'accepted'],
  ];
  for (const [name, bytes, expected] of cases) {
    const seen = await inspectIn(session.page, bytes, { broken: 'empty bitmap' });
    assert.equal(outcomeOf(seen), expected, `${name}: ${seen.error ?? 'accepted'}`);
    assertReleased(seen.resources, name);
  }
});

test('a JPEG named .png and declared image/png is a JPEG', async () => {
  const seen = await inspectIn(session.page, jpeg, { name: 'photo.png', type: 'image/png' });
  assert.equal(seen.result?.type, 'image/jpeg');
});

test('animations are refused before decoding; stills with the same marks are not', async (t) => {
  const idatFirst = insertChunk(png, acTL(), 'IEND');
  const cases = [
    ['acTL before IDAT', insertChunk(png, acTL(), 'IDAT'), 'animation'],
    ['acTL after IDAT', idatFirst, 'accepted'],
    ['VP8X animation flag', extendedWebp(losslessWebp, 40, 30, 0x02), 'animation'],
    ['VP8X animation flag among others', extendedWebp(losslessWebp, 40, 30, 0x16), 'animation'],
    ['VP8X XMP flag alone', extendedWebp(losslessWebp, 40, 30, 0x04), 'accepted'],
    ['VP8X with no flags', extendedWebp(lossyWebp, 40, 30, 0x00), 'accepted'],
  ];
  for (const [name, bytes, expected] of cases) {
    await t.test(name, async () => {
      const seen = await inspectIn(session.page, bytes);
      assert.equal(outcomeOf(seen), expected, `${name}: ${seen.error ?? ''}`);
      if (expected === 'animation') assert.deepEqual(seen.resources.bitmaps, [], `${name}: nothing decoded`);
      assertReleased(seen.resources, name);
    });
  }
});

test('sources up to 64,000,000 pixels are accepted', async (t) => {
  const cases = [
    ['8000 × 8000', blackPng(8000, 8000), 'accepted'],
    ['8001 × 8000', blackPng(8001, 8000), 'size'],
    ['8000 × 8001', blackPng(8000, 8001), 'size'],
  ];
  for (const [name, bytes, expected] of cases) {
    await t.test(name, async () => {
      const seen = await inspectIn(session.page, bytes);
      assert.equal(outcomeOf(seen), expected, `${name}: ${seen.error ?? ''}`);
      assertReleased(seen.resources, name);
    });
  }
});

test('pixel bombs are refused from their headers, before the decoder sees them', async (t) => {
  const stillJpeg = imageMagick(['-size', '16x16', 'xc:gray'], 'jpeg');
  const vp8l = imageMagick(['-size', '16x16', 'xc:gray', '-define', 'webp:lossless=true'], 'webp');
  const vp8lBomb = Buffer.from(vp8l);
  // 14 bits each of width − 1 and height − 1, all set: 16384 × 16384
  vp8lBomb.writeUInt32LE((vp8l.readUInt32LE(21) & 0xf0000000 | 0x0fffffff) >>> 0, 21);
  const cases = [
    ['PNG 64250 × 64250', blackPng(64250, 64250, 8)],
    ['JPEG 22500 × 33300', jpegClaiming(stillJpeg, 22500, 33300)],
    ['JPEG frame header behind 200 kB of APP2', jpegWithSegments(jpegClaiming(stillJpeg, 9000, 9000), 0xe2, 4, 60000)],
    ['extended WebP canvas 20000 × 20000', extendedWebp(vp8l, 20000, 20000, 0x00)],
    ['lossless WebP 16384 × 16384', vp8lBomb],
  ];
  for (const [name, bytes] of cases) {
    await t.test(name, async () => {
      const seen = await inspectIn(session.page, bytes);
      assert.equal(outcomeOf(seen), 'size', `${name}: ${seen.error ?? ''}`);
      assert.deepEqual(seen.resources.bitmaps, [], `${name}: nothing decoded`);
    });
  }
});

test('a source that only the decoder can measure is still held to the limit', async (t) => {
  // Junk after the first segment hides the frame header from a header reader; the decoder skips it.
  const cases = [
    ['100 × 80', jpegWithJunk(imageMagick(['-size', '100x80', 'xc:white'], 'jpeg')), 'accepted'],
    ['8001 × 8000', jpegWithJunk(imageMagick(['-size', '8001x8000', 'xc:white', '-quality', '10'], 'jpeg')), 'size'],
  ];
  for (const [name, bytes, expected] of cases) {
    await t.test(name, async () => {
      const seen = await inspectIn(session.page, bytes);
      assert.equal(outcomeOf(seen), expected, `${name}: ${seen.error ?? ''}`);
      assert.equal(seen.resources.bitmaps.length, 1, `${name}: decoded once`);
      assertReleased(seen.resources, name);
    });
  }
});

test('thumbnails are PNGs with a long side of 96 pixels', async (t) => {
  const cases = [
    [4000, 3000, [96, 72]],
    [3000, 4000, [72, 96]],
    [10000, 10, [96, 1]],
    [50, 40, [96, 77]],
    [96, 96, [96, 96]],
  ];
  for (const [width, height, expected] of cases) {
    await t.test(`${width} × ${height}`, async () => {
      const seen = await inspectIn(session.page, blackPng(width, height));
      assert.deepEqual([seen.result.w, seen.result.h], [width, height]);
      assert.deepEqual(pngDataSize(seen.result.thumb), expected, `${width} × ${height}`);
      assert.equal(seen.resources.canvasWidths.length, 2, 'one canvas for the last pixel, one for the thumbnail');
      assertReleased(seen.resources, `${width} × ${height}`);
    });
  }
});

test('a thumbnail that cannot be made still gives its bitmap back', async () => {
  const seen = await inspectIn(session.page, png, { broken: 'thumbnail' });
  assert.equal(seen.error, 'no memory');
  assert.equal(seen.resources.bitmaps.length, 1);
  assertReleased(seen.resources, 'failed thumbnail');
});

// The intake reads a file's head once, for the signature, the animation
// marks and the header's size, and past it only as far as a header runs on;
// then the file's last 64 kB (from the first scan or past the PNG header
// when the file is smaller), where the format's end must be. A conversion
// reads the head and the tail again before it decodes, for a file that
// changed since.
test('inspection reads the head, past it only what a header needs, and the tail; a conversion reads the head and the tail', async (t) => {
  const scanAt = (bytes) => bytes.indexOf(Buffer.from([0xff, 0xda]));
  const photo = imageMagick(['-seed', '1', '-size', '800x600', 'plasma:', '-quality', '95'], 'jpeg');
  const behindApp2 = jpegWithSegments(jpeg, 0xe2, 4, 60000);
  assert.ok(photo.length > 2 * 65536, `a photo of ${photo.length} bytes`);
  const cases = [
    // name, bytes, call, the source's ranges read by the page's script
    ['JPEG', jpeg, 'inspect', [[0, 65536], [scanAt(jpeg), jpeg.length]]],
    ['JPEG photo', photo, 'inspect', [[0, 65536], [photo.length - 65536, photo.length]]],
    ['PNG', png, 'inspect', [[0, 65536], [33, png.length]]],
    ['WebP', lossyWebp, 'inspect', [[0, 65536]]],
    ['JPEG frame header behind 240 kB of APP2', behindApp2, 'inspect',
      [[0, 65536], [65536, 131072], [131072, 262144], [scanAt(behindApp2), behindApp2.length]]],
    ['JPEG converted', jpeg, 'convert', [[0, 65536], [scanAt(jpeg), jpeg.length]]],
    ['PNG converted', png, 'convert', [[0, 65536], [33, png.length]]],
  ];
  for (const [name, bytes, call, expected] of cases) {
    await t.test(name, async () => {
      const reads = await session.page.evaluate(async ({ base64, call, type }) => {
        const source = new Blob([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))]);
        const seen = [];
        const { slice, arrayBuffer } = Blob.prototype;
        Blob.prototype.slice = function (...range) {
          if (this === source) seen.push(range);
          return slice.apply(this, range);
        };
        Blob.prototype.arrayBuffer = function () {
          if (this === source) seen.push('the whole blob');
          return arrayBuffer.call(this);
        };
        try {
          if (call === 'inspect') await inspect(source);
          else await convert({ blob: source, w: 40, h: 30, type, width: 20, height: 15, dpi: 300 });
        } finally {
          Object.assign(Blob.prototype, { slice, arrayBuffer });
        }
        return seen;
      }, { base64: bytes.toString('base64'), call, type: name.startsWith('PNG') ? 'image/png' : 'image/jpeg' });
      assert.deepEqual(reads, expected, name);
    });
  }
});
