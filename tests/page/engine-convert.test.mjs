// convert in the built document: pass-through, resampling, print stamping
// read back by ImageMagick, encoder failures, and resources given back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { engineSession, convertIn, outcomeOf, assertReleased } from '../support/page-engine.mjs';
import { pngChunks, pngFromChunks, jpegWithJunk, makePng } from '../support/images.mjs';
import { imageMagick, identify } from '../support/tools.mjs';

const session = engineSession();

// A photo-like source with metadata of its own that a pass-through must keep.
const jpeg = imageMagick(['-size', '64x48', 'gradient:orange-navy', '-set', 'comment', 'kept as it was', '-density', '72', '-units', 'PixelsPerInch'], 'jpeg');
const png = imageMagick(['-size', '64x48', 'gradient:orange-navy', '-density', '72', '-units', 'PixelsPerInch'], 'png');
const webp = imageMagick(['-size', '64x48', 'gradient:orange-navy', '-quality', '90'], 'webp');
const sources = { 'image/jpeg': jpeg, 'image/png': png, 'image/webp': webp };

/** What ImageMagick reads from the bytes: format, size and resolution in pixels per inch. */
function readBack(bytes) {
  const [format, width, height, x, y] = identify(bytes, '%m %w %h %x %y').split(' ');
  return { format, width: Number(width), height: Number(height), x: Number(x), y: Number(y) };
}

/** The source was decoded exactly once, and everything given back. */
function assertDecodedOnce(resources, label) {
  assert.equal(resources.bitmaps.length, 1, `${label}: one bitmap decoded`);
  assertReleased(resources, label);
}

test('pixel units at the source size hand the blob back untouched', async (t) => {
  for (const [type, bytes] of Object.entries(sources)) {
    await t.test(type, async () => {
      const seen = await convertIn(session.page, bytes, { w: 64, h: 48, type, width: 64, height: 48, dpi: 0 }, { name: 'x', type });
      assert.ok(seen.output.same, `${type}: the same blob`);
      assert.equal(seen.output.type, type);
      assert.deepEqual(seen.output.bytes, bytes, `${type}: the same bytes`);
      assert.deepEqual(seen.resources.bitmaps, [], `${type}: nothing decoded`);
    });
  }
  const entry = await convertIn(session.page, jpeg, { w: 64, h: 48, type: 'image/jpeg', width: 64, height: 48, dpi: 0 });
  assert.equal(entry.output.type, '', 'an archive entry keeps its empty type');
});

test('pixel units resample into the sniffed type', async (t) => {
  const cases = [
    ['image/jpeg', 'JPEG', 32, 24],
    ['image/png', 'PNG', 128, 96],
    ['image/webp', 'WEBP', 33, 25],
  ];
  for (const [type, format, width, height] of cases) {
    await t.test(type, async () => {
      const seen = await convertIn(session.page, sources[type], { w: 64, h: 48, type, width, height, dpi: 0 });
      assert.equal(seen.output?.type, type, `${type}: ${seen.error ?? ''}`);
      const read = readBack(seen.output.bytes);
      assert.deepEqual([read.format, read.width, read.height], [format, width, height]);
      assertDecodedOnce(seen.resources, type);
    });
  }
});

test('print units re-encode and stamp the resolution, even at the source size', async (t) => {
  const cases = [
    // sniffed type, target size, dpi, output format, the density as written:
    // JFIF X and Y density in dots per inch, or pHYs pixels per metre (DPI ÷ 0.0254, rounded)
    ['image/jpeg', 64, 48, 300, 'JPEG', '012c012c'],
    ['image/jpeg', 40, 30, 2400, 'JPEG', '09600960'],
    ['image/jpeg', 40, 30, 96, 'JPEG', '00600060'],
    ['image/png', 64, 48, 300, 'PNG', 11811],
    ['image/png', 20, 15, 2400, 'PNG', 94488],
    ['image/webp', 64, 48, 300, 'PNG', 11811],
    ['image/webp', 10, 8, 150, 'PNG', 5906],
  ];
  for (const [type, width, height, dpi, format, density] of cases) {
    await t.test(`${type} → ${width} × ${height} at ${dpi}`, async () => {
      const label = `${type} → ${width} × ${height} at ${dpi}`;
      const seen = await convertIn(session.page, sources[type], { w: 64, h: 48, type, width, height, dpi });
      const bytes = seen.output?.bytes;
      assert.ok(bytes, `${label}: ${seen.error}`);
      assert.notDeepEqual(bytes, sources[type], `${label}: re-encoded`);
      const read = readBack(bytes);
      assert.deepEqual([read.format, read.width, read.height], [format, width, height], label);
      assert.ok(Math.abs(read.x - dpi) < 0.01 && Math.abs(read.y - dpi) < 0.01, `${label}: read ${read.x} ${read.y}`);
      if (format === 'JPEG') {
        assert.equal(seen.output.type, 'image/jpeg');
        assert.deepEqual(bytes.subarray(0, 20), Buffer.from(`ffd8ffe000104a46494600010101${density}0000`, 'hex'), label);
        assert.equal(bytes.indexOf(Buffer.from('JFIF\0'), 20), -1, `${label}: the encoder's JFIF is gone`);
        assert.equal(bytes[20], 0xff, `${label}: the next segment follows`);
      } else {
        assert.equal(seen.output.type, 'image/png');
        const chunks = pngChunks(bytes);
        assert.deepEqual(chunks.slice(0, 2).map((chunk) => chunk.type), ['IHDR', 'pHYs'], label);
        assert.equal(chunks.filter((chunk) => chunk.type === 'pHYs').length, 1, `${label}: one pHYs`);
        const phys = Buffer.from(chunks[1].data);
        assert.equal(phys.readUInt32BE(0), density, `${label}: x`);
        assert.equal(phys.readUInt32BE(4), density, `${label}: y`);
        assert.equal(phys[8], 1, `${label}: metres`);
      }
      assertDecodedOnce(seen.resources, label);
    });
  }
});

// The stamp reads an encoded PNG only up to its first IDAT, before which its
// pHYs must sit, and passes the rest on unread: whatever the encoder wrote
// before the image data, and however far it runs, one pHYs follows IHDR and
// the rest is the encoder's, byte for byte.
test('a PNG the encoder wrote is stamped before its image data, which it keeps as it was', async (t) => {
  const phys = (ppm) => {
    const data = Buffer.alloc(9, 1);
    data.writeUInt32BE(ppm, 0);
    data.writeUInt32BE(ppm, 4);
    return { type: 'pHYs', data };
  };
  const text = (length) => ({ type: 'tEXt', data: Buffer.alloc(length, 0x61) });
  const noise = (length) => Buffer.from(Array.from({ length }, (_, i) => i * 7919 % 251));
  const cases = [
    // name, the encoder's chunks between IHDR and the image data
    ['nothing', []],
    ['a pHYs of its own', [{ type: 'sRGB', data: Buffer.of(0) }, phys(2835)]],
    ['a chunk larger than a window of the walk, then a pHYs', [text(70000), phys(2835)]],
    ['a chunk header across the end of the first read', [text(4045), phys(2835)]],
    ['500 small chunks, a pHYs among them', [...Array(250).fill(text(0)), phys(2835), ...Array(250).fill(text(0))]],
  ];
  for (const [name, extra] of cases) {
    await t.test(name, async () => {
      const encoded = makePng({ width: 64, height: 48, noise, extra });
      const idats = [encoded, pngFromChunks(pngChunks(encoded).flatMap((c) => c.type === 'IDAT' ? [] : [c]))];
      for (const [i, bytes] of idats.entries()) {
        for (const [dpi, ppm] of [[300, 11811], [2400, 94488]]) {
          const label = `${name}${i ? ', no IDAT' : ''} at ${dpi}`;
          const seen = await convertIn(session.page, png, { w: 64, h: 48, type: 'image/png', width: 64, height: 48, dpi }, { encoder: bytes });
          assert.equal(seen.output?.type, 'image/png', `${label}: ${seen.error}`);
          const [ihdr, ...rest] = pngChunks(bytes);
          const expected = pngFromChunks([ihdr, phys(ppm), ...rest.filter((c) => c.type !== 'pHYs')]);
          assert.ok(seen.output.bytes.equals(expected), `${label}: one pHYs after IHDR, the rest unchanged`);
          assertDecodedOnce(seen.resources, label);
        }
      }
    });
  }
});

test('an encoder that gives nothing or another type fails with encode', async (t) => {
  const cases = [
    ['gives nothing', 'no blob', 'image/png', 300],
    ['falls back to PNG for WebP', 'png only', 'image/webp', 0],
    ['falls back to PNG for JPEG', 'png only', 'image/jpeg', 300],
  ];
  for (const [name, broken, type, dpi] of cases) {
    await t.test(name, async () => {
      const seen = await convertIn(session.page, sources[type], { w: 64, h: 48, type, width: 32, height: 24, dpi }, { broken });
      assert.equal(seen.error, 'encode', name);
      assertDecodedOnce(seen.resources, name);
    });
  }
});

// The intake measured the item; a source that is no longer what it measured
// (a file changed on disk since) meets the decoder, and its bitmap is held to
// the source limit still.
test('sources refused at decoding leave nothing open', async (t) => {
  const cases = [
    // name, bytes, outcome, bitmaps the decoder gave
    ['damaged data', Buffer.concat([png.subarray(0, 60), Buffer.alloc(100, 0x33)]), 'keyless error', 0],
    ['8001 × 8000 pixels', jpegWithJunk(imageMagick(['-size', '8001x8000', 'xc:white', '-quality', '10'], 'jpeg')), 'size', 1],
  ];
  for (const [name, bytes, expected, decoded] of cases) {
    await t.test(name, async () => {
      const seen = await convertIn(session.page, bytes, { w: 64, h: 48, type: 'image/png', width: 32, height: 24, dpi: 300 });
      assert.equal(outcomeOf(seen), expected, `${name}: ${seen.error}`);
      assert.equal(seen.resources.bitmaps.length, decoded, name);
      assertReleased(seen.resources, name);
      assert.deepEqual(seen.resources.canvasWidths, [], name);
    });
  }
});

test('a conversion whose decoder paints nothing fails before it draws, and gives its bitmaps back', async () => {
  const seen = await convertIn(session.page, jpeg, { w: 64, h: 48, type: 'image/jpeg', width: 32, height: 24, dpi: 300 }, { broken: 'empty bitmap' });
  assert.equal(outcomeOf(seen), 'keyless error', seen.error);
  assertReleased(seen.resources, 'empty bitmap');
  assert.deepEqual(seen.resources.canvasWidths, [0], 'only the 1 × 1 canvas that read the last pixel');
});

// Chromium encodes JPEG and PNG in idle time, which opens when a frame ends.
// After a click whose frame has passed, with nothing left to draw, none
// opens, and the encoder starts only at its one-second fallback. The waits
// here poll by timer: polling by animation frame would bring the frames.
test('an encode after a click starts before Chromium\'s one-second fallback', async () => {
  const { page } = session;
  await page.evaluate(({ jpegBase64, pngBase64 }) => {
    const bytes = (base64) => Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const sources = { 'image/jpeg': bytes(jpegBase64), 'image/png': bytes(pngBase64) };
    const button = document.createElement('button');
    button.id = 'probe';
    button.textContent = 'convert';
    document.querySelector('h1').append(button);
    window.__encodes = [];
    button.addEventListener('click', async () => {
      // a change the click's own frame draws, as the export's status line is
      document.getElementById('status').textContent = 'converting';
      const type = window.__encodes.length % 2 ? 'image/png' : 'image/jpeg';
      const { toBlob } = HTMLCanvasElement.prototype;
      let late = false;
      HTMLCanvasElement.prototype.toBlob = function (done, ...rest) {
        const fallback = setTimeout(() => { late = true; }, 1000);
        toBlob.call(this, (blob) => { clearTimeout(fallback); done(blob); }, ...rest);
      };
      try {
        await convert({ blob: new Blob([sources[type]]), w: 64, h: 48, type, width: 32, height: 24, dpi: 300 });
      } finally {
        HTMLCanvasElement.prototype.toBlob = toBlob;
      }
      window.__encodes.push(`${type} ${late ? 'waited for the fallback' : 'in time'}`);
    });
  }, { jpegBase64: jpeg.toString('base64'), pngBase64: png.toString('base64') });
  for (let count = 1; count <= 4; count++) {
    await page.click('#probe');
    await page.waitForFunction((count) => window.__encodes.length === count, count, { polling: 50 });
  }
  assert.deepEqual(await page.evaluate(() => window.__encodes), [
    'image/jpeg in time', 'image/png in time', 'image/jpeg in time', 'image/png in time',
  ]);
});
