// The page's limits under load: 200 items, 300 MB of images, a 350 MB
// export and a 64,000,000-pixel source, each met exactly and passed by one.
// Large inputs are files on disk made by the test (a valid image followed
// by padding that its decoder never reads), so nothing big crosses the
// driver's wire.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { zipArchive } from '../../fuzz/zip.mjs';
import { concat, makePng } from '../../fuzz/formats.mjs';
import { generator } from '../../fuzz/random.mjs';
import {
  launch, openPage, failureLines, closePage, intake, exportOnce, readErrors, leftovers, mark, rendererMemory,
  settle, tinyPng, tinyJpeg, zipNames, unzipList, file, scratch, reasons,
} from './support.mjs';

const MB = 1024 * 1024;
let browser;
let disk;
before(async () => { browser = await launch(); disk = scratch('limits'); });
after(async () => { await browser?.close(); disk?.remove(); });

const padded = (image, size) => concat([image, new Uint8Array(size - image.length)]);
const onDisk = (name, bytes) => {
  const path = join(disk.dir, name);
  writeFileSync(path, bytes);
  return path;
};
const released = async (page, from) => {
  const left = await leftovers(page, from);
  assert.equal(left.openBitmaps, 0, `${left.openBitmaps} of ${left.bitmaps} bitmaps left open`);
  assert.equal(left.fullCanvases, 0, `${left.fullCanvases} of ${left.canvases} canvases still hold pixels`);
};

test('the list stops at 200 items, at the right file and once per archive', async () => {
  const handle = await openPage(browser);
  try {
    const names = Array.from({ length: 201 }, (_, i) => `t${String(i + 1).padStart(3, '0')}.png`);
    let state = await intake(handle, names.map((name) => file(name, tinyPng, 'image/png')), { timeout: 180000 });
    assert.deepEqual(state.rows, names.slice(0, 200));
    assert.equal(state.count, '200 张');
    assert.deepEqual(failureLines(state.errors), [`t201.png · ${reasons.size}`]);
    assert.equal(readErrors(state.errors).skipped, 1);

    // Full list: the count limit comes before the name test, and ends an archive at once.
    const five = zipArchive(Array.from({ length: 5 }, (_, i) => ({ name: `five/${i + 1}.png`, data: tinyPng })));
    state = await intake(handle, [file('notes.txt', Uint8Array.of(1)), file('five.zip', five, 'application/zip')]);
    assert.deepEqual(failureLines(state.errors), [`notes.txt · ${reasons.size}`, `five.zip · ${reasons.size}`]);
    assert.deepEqual(state.rows, names.slice(0, 200));

    // One place free: the archive's first image goes in, then one line under the archive's name.
    await handle.page.click('#list .file:first-child button');
    state = await intake(handle, [file('five.zip', five, 'application/zip')]);
    assert.deepEqual(state.rows, [...names.slice(1, 200), 'five/1.png']);
    assert.deepEqual(failureLines(state.errors), [`five.zip · ${reasons.size}`]);
    assert.equal(readErrors(state.errors).skipped, 1);
  } finally {
    await closePage(handle);
  }
});

test('images total exactly 300 MB; one byte more is refused before it is read', async () => {
  const handle = await openPage(browser);
  try {
    const fifty = 50 * MB;
    const paths = [
      onDisk('over50.jpg', padded(tinyJpeg, fifty + 1)),
      ...[1, 2, 3, 4, 5].map((i) => onDisk(`big${i}.jpg`, padded(tinyJpeg, fifty))),
      onDisk('big6.jpg', padded(tinyJpeg, fifty - tinyJpeg.length)),
      onDisk('exact.jpg', tinyJpeg), // brings the total to 314,572,800 bytes
      onDisk('onebyte.jpg', Uint8Array.of(0xff)), // would be one byte over: size, not format
    ];
    const state = await intake(handle, paths, { timeout: 180000 });
    assert.deepEqual(state.rows, ['big1.jpg', 'big2.jpg', 'big3.jpg', 'big4.jpg', 'big5.jpg', 'big6.jpg', 'exact.jpg']);
    assert.deepEqual(failureLines(state.errors), [`over50.jpg · ${reasons.size}`, `onebyte.jpg · ${reasons.size}`]);

    // Below the total a one-byte file is read, and fails as no image.
    await handle.page.click('#list .file:last-child button');
    const again = await intake(handle, [onDisk('onebyte2.jpg', Uint8Array.of(0xff))]);
    assert.deepEqual(failureLines(again.errors), [`onebyte2.jpg · ${reasons.format}`]);
  } finally {
    await closePage(handle);
  }
});

test('an export of exactly 350 MB downloads; one byte more fails at that item, with nothing downloaded', async (t) => {
  const handle = await openPage(browser, { clock: true });
  const { page } = handle;
  try {
    // In pixel units at width 5600 a 5600 × 1 image passes through byte for
    // byte, so padding sets its output size; 700 × 700 of noise is enlarged
    // eightfold into a PNG that no compressor shrinks much.
    const rng = generator(7);
    const noise = makePng({ width: 700, height: 700, noise: (n) => Buffer.from(rng.bytes(n)) });
    const strip = makePng({ width: 5600, height: 1 });
    await page.selectOption('#mode', 'width');
    await settle(page, { pixels: 5600 });
    await intake(handle, [onDisk('noise.png', noise)]);
    let from = await mark(page);
    const probe = await exportOnce(handle);
    assert.ok(probe.download, 'the enlarged noise downloads alone');
    const enlarged = statSync(probe.download.path).size;
    await released(page, from);

    const cap = 350 * MB;
    const rest = cap - enlarged;
    const sizes = [];
    for (let left = rest; left > 0; left -= sizes.at(-1)) sizes.push(Math.min(50 * MB, left));
    t.diagnostic(`enlarged noise ${enlarged} bytes, ${sizes.length} strips of ${sizes.join(', ')} bytes`);
    const state = await intake(handle, sizes.map((size, i) => onDisk(`strip${i + 1}.png`, padded(strip, size))), { timeout: 180000 });
    assert.equal(state.rows.length, sizes.length + 1, state.errors);

    from = await mark(page);
    const exact = await exportOnce(handle, { timeout: 300000 });
    assert.ok(exact.download, `the export of exactly the cap downloads: ${exact.state.status}`);
    assert.equal(exact.state.status, `已生成 ${sizes.length + 1} 张图片，请查看下载文件夹或保存提示。`);
    // The archive's object URL lives for 60 s after the click, then goes.
    const urls = () => page.evaluate(() => ({
      now: Date.now(), created: window.__watch.created.at(-1), revoked: window.__watch.revoked.slice(),
    }));
    let seen = await urls();
    const isRevoked = (s) => s.revoked.some((r) => r.url === s.created.url);
    assert.ok(!isRevoked(seen), 'revoked at once');
    await page.clock.fastForward(Math.max(0, 59000 - (seen.now - seen.created.at)));
    seen = await urls();
    assert.ok(!isRevoked(seen), `revoked ${seen.now - seen.created.at} ms after the click`);
    await page.clock.fastForward(2000);
    seen = await urls();
    const revoked = seen.revoked.find((r) => r.url === seen.created.url);
    assert.ok(revoked, 'revoked 60 s after the click');
    assert.ok(revoked.at - seen.created.at >= 60000);
    const listing = unzipList(exact.download.path);
    assert.match(listing, new RegExp(`\\n\\s*${cap}\\s+${sizes.length + 1} files\\n`), listing);
    assert.deepEqual(zipNames(exact.download.path), ['noise.png', ...sizes.map((_, i) => `strip${i + 1}.png`)]);
    await released(page, from);

    // Replace the last strip by one a byte longer: that strip crosses the cap.
    await page.click('#list .file:last-child button');
    await intake(handle, [onDisk(`long.png`, padded(strip, sizes.at(-1) + 1))]);
    from = await mark(page);
    const over = await exportOnce(handle, { timeout: 300000, grace: 2000 });
    assert.equal(over.download, null, 'nothing is downloaded');
    assert.equal(over.state.status, reasons.size);
    assert.equal(over.state.rows.length, sizes.length + 1, 'the list stays whole');
    assert.equal(over.state.run.disabled, false, 'the export can be started again');
    await released(page, from);
  } finally {
    await closePage(handle);
  }
});

test('a source of 64,000,000 pixels is taken and converted; one row more is refused', async (t) => {
  const handle = await openPage(browser);
  const { page } = handle;
  try {
    const start = await rendererMemory(handle, browser);
    let from = await mark(page);
    const state = await intake(handle, [
      file('8000x8000.png', makePng({ width: 8000, height: 8000 }), 'image/png'),
      file('8000x8001.png', makePng({ width: 8000, height: 8001 }), 'image/png'),
    ], { timeout: 120000 });
    assert.deepEqual(state.rows, ['8000x8000.png']);
    assert.deepEqual(failureLines(state.errors), [`8000x8001.png · ${reasons.size}`]);
    assert.equal((await leftovers(page, from)).openBitmaps, 0);

    from = await mark(page);
    const result = await exportOnce(handle, { timeout: 120000 });
    assert.ok(result.download, result.state.status);
    assert.equal(result.download.name, '8000x8000.png');
    await released(page, from);
    const end = await rendererMemory(handle, browser);
    t.diagnostic(`renderer heap ${start.heap} → ${end.heap} bytes, resident ${start.rss} → ${end.rss} bytes`);
    // The decoded bitmap alone is 256 MB; it must not stay.
    assert.ok(end.rss - start.rss < 200 * MB, `resident set grew by ${end.rss - start.rss}`);
  } finally {
    await closePage(handle);
  }
});
