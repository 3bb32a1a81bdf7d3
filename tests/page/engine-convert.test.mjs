// convert in the built document: pass-through, resampling, print stamping
// read back by ImageMagick, encoder failures, and resources given back.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { engineSession, convertIn, outcomeOf } from '../engine/browser.mjs';
import { magick, pngChunks, blackPng } from '../engine/fixtures.mjs';

const scratch = mkdtempSync(join(tmpdir(), 'cadrix-convert-'));

const session = engineSession();
after(() => {
  rmSync(scratch, { recursive: true, force: true });
});

// A photo-like source with metadata of its own that a pass-through must keep.
const jpeg = magick(['-size', '64x48', 'gradient:orange-navy', '-set', 'comment', 'kept as it was', '-density', '72', '-units', 'PixelsPerInch'], 'jpeg');
const png = magick(['-size', '64x48', 'gradient:orange-navy', '-density', '72', '-units', 'PixelsPerInch'], 'png');
const webp = magick(['-size', '64x48', 'gradient:orange-navy', '-quality', '90'], 'webp');
const sources = { 'image/jpeg': jpeg, 'image/png': png, 'image/webp': webp };

/** What ImageMagick reads from the bytes: format, size and resolution in pixels per inch. */
function identify(bytes, name) {
  const path = join(scratch, name);
  writeFileSync(path, bytes);
  const [format, width, height, x, y] = execFileSync('identify',
    ['-units', 'PixelsPerInch', '-format', '%m %w %h %x %y', path], { encoding: 'utf8' }).trim().split(' ');
  return { format, width: Number(width), height: Number(height), x: Number(x), y: Number(y) };
}

function assertReleased(resources, label) {
  assert.equal(resources.bitmaps.length, 1, `${label}: one bitmap decoded`);
  assert.ok(resources.bitmaps.every((bitmap) => bitmap.closed), `${label}: bitmap left open`);
  assert.ok(resources.canvasWidths.every((width) => width === 0), `${label}: canvas kept`);
}

test('pixel units at the source size hand the blob back untouched', async () => {
  for (const [type, bytes] of Object.entries(sources)) {
    const seen = await convertIn(session.page, bytes, { w: 64, h: 48, type, width: 64, height: 48, dpi: 0 }, { name: 'x', type });
    assert.ok(seen.output.same, `${type}: the same blob`);
    assert.equal(seen.output.type, type);
    assert.deepEqual(seen.output.bytes, bytes, `${type}: the same bytes`);
    assert.deepEqual(seen.resources.bitmaps, [], `${type}: nothing decoded`);
  }
  const entry = await convertIn(session.page, jpeg, { w: 64, h: 48, type: 'image/jpeg', width: 64, height: 48, dpi: 0 });
  assert.equal(entry.output.type, '', 'an archive entry keeps its empty type');
});

test('pixel units resample into the sniffed type', async () => {
  const cases = [
    ['image/jpeg', 'JPEG', 32, 24],
    ['image/png', 'PNG', 128, 96],
    ['image/webp', 'WEBP', 33, 25],
  ];
  for (const [type, format, width, height] of cases) {
    const seen = await convertIn(session.page, sources[type], { w: 64, h: 48, type, width, height, dpi: 0 });
    assert.equal(seen.output?.type, type, `${type}: ${seen.error ?? ''}`);
    const read = identify(seen.output.bytes, `pixels-${width}.${format.toLowerCase()}`);
    assert.deepEqual([read.format, read.width, read.height], [format, width, height]);
    assertReleased(seen.resources, type);
  }
});

test('print units re-encode and stamp the resolution, even at the source size', async () => {
  const cases = [
    // sniffed type, target size, dpi, output format
    ['image/jpeg', 64, 48, 300, 'JPEG'],
    ['image/jpeg', 40, 30, 2400, 'JPEG'],
    ['image/jpeg', 40, 30, 96, 'JPEG'],
    ['image/png', 64, 48, 300, 'PNG'],
    ['image/png', 20, 15, 2400, 'PNG'],
    ['image/webp', 64, 48, 300, 'PNG'],
    ['image/webp', 10, 8, 150, 'PNG'],
  ];
  for (const [type, width, height, dpi, format] of cases) {
    const label = `${type} → ${width} × ${height} at ${dpi}`;
    const seen = await convertIn(session.page, sources[type], { w: 64, h: 48, type, width, height, dpi });
    const bytes = seen.output?.bytes;
    assert.ok(bytes, `${label}: ${seen.error}`);
    assert.notDeepEqual(bytes, sources[type], `${label}: re-encoded`);
    const read = identify(bytes, `print-${dpi}.${format.toLowerCase()}`);
    assert.deepEqual([read.format, read.width, read.height], [format, width, height], label);
    assert.ok(Math.abs(read.x - dpi) < 0.01 && Math.abs(read.y - dpi) < 0.01, `${label}: read ${read.x} ${read.y}`);
    if (format === 'JPEG') {
      assert.equal(seen.output.type, 'image/jpeg');
      const density = Buffer.alloc(4);
      density.writeUInt16BE(dpi);
      density.writeUInt16BE(dpi, 2);
      assert.deepEqual(bytes.subarray(0, 20), Buffer.concat([Buffer.from('ffd8ffe000104a46494600010101', 'hex'), density, Buffer.from('0000', 'hex')]), label);
      assert.equal(bytes.indexOf(Buffer.from('JFIF\0'), 20), -1, `${label}: the encoder's JFIF is gone`);
      assert.equal(bytes[20], 0xff, `${label}: the next segment follows`);
    } else {
      assert.equal(seen.output.type, 'image/png');
      const chunks = pngChunks(bytes);
      assert.deepEqual(chunks.slice(0, 2).map(([name]) => name), ['IHDR', 'pHYs'], label);
      assert.equal(chunks.filter(([name]) => name === 'pHYs').length, 1, `${label}: one pHYs`);
      const phys = chunks[1][1];
      assert.equal(phys.readUInt32BE(8), Math.round(dpi / 0.0254), label);
      assert.equal(phys.readUInt32BE(12), Math.round(dpi / 0.0254), label);
      assert.equal(phys[16], 1, `${label}: metres`);
    }
    assertReleased(seen.resources, label);
  }
});

test('an encoder that gives nothing or another type fails with encode', async () => {
  const cases = [
    ['gives nothing', 'null', 'image/png', 300],
    ['falls back to PNG for WebP', 'png', 'image/webp', 0],
    ['falls back to PNG for JPEG', 'png', 'image/jpeg', 300],
  ];
  for (const [name, replacement, type, dpi] of cases) {
    const seen = await session.page.evaluate(async ({ base64, replacement, type, dpi }) => {
      const data = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      const toBlob = HTMLCanvasElement.prototype.toBlob;
      HTMLCanvasElement.prototype.toBlob = function (done) {
        if (replacement === 'null') setTimeout(() => done(null));
        else toBlob.call(this, done, 'image/png');
      };
      resources.take();
      try {
        await convert({ blob: new Blob([data]), w: 64, h: 48, type, width: 32, height: 24, dpi });
        return { error: null };
      } catch (error) {
        return { error: error.message, resources: resources.take() };
      } finally {
        HTMLCanvasElement.prototype.toBlob = toBlob;
      }
    }, { base64: sources[type].toString('base64'), replacement, type, dpi });
    assert.equal(seen.error, 'encode', name);
    assertReleased(seen.resources, name);
  }
});

test('sources refused at decoding leave nothing open', async () => {
  const cases = [
    ['damaged data', Buffer.concat([png.subarray(0, 60), Buffer.alloc(100, 0x33)]), 'keyless error'],
    ['a header above 64,000,000 pixels', blackPng(8001, 8000, 4), 'size'],
  ];
  for (const [name, bytes, expected] of cases) {
    const seen = await convertIn(session.page, bytes, { w: 64, h: 48, type: 'image/png', width: 32, height: 24, dpi: 300 });
    assert.equal(outcomeOf(seen), expected, `${name}: ${seen.error}`);
    assert.deepEqual(seen.resources.bitmaps, [], name);
    assert.deepEqual(seen.resources.canvasWidths, [], name);
  }
});
