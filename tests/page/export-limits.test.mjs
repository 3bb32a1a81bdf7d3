// The export's limits under load: a 350 MB download met exactly and passed
// by one byte, and a 64,000,000-pixel source taken and converted, with
// every bitmap and canvas given back and the renderer's memory bounded.
// Big inputs are images followed by padding their decoder never reads,
// written to disk by the test, so nothing big crosses the driver's wire.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { statSync } from 'node:fs';
import { launch } from '../support/chromium.mjs';
import { openPage, closePage, intake, exportOnce, failureLines, fillSettings } from '../support/page.mjs';
import { mark, leftovers, assertNothingHeld, rendererMemory } from '../support/resources.mjs';
import { file, scratch, MB } from '../support/files.mjs';
import { makePng } from '../support/images.mjs';
import { generator } from '../support/random.mjs';
import { zipNames, unzipList } from '../support/tools.mjs';
import { reasons, success } from '../support/texts.mjs';

let browser;
let disk;
before(async () => { browser = await launch(); disk = scratch('export-limits'); });
after(async () => { await browser?.close(); disk?.remove(); });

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
    await fillSettings(page, { units: 'pixels', mode: 'width', a: 5600 });
    await intake(handle, [disk.put('noise.png', noise)]);
    let from = await mark(page);
    const probe = await exportOnce(handle);
    assert.ok(probe.download, 'the enlarged noise downloads alone');
    const enlarged = statSync(probe.download.path).size;
    await assertNothingHeld(page, from);

    const cap = 350 * MB;
    const rest = cap - enlarged;
    const sizes = [];
    for (let left = rest; left > 0; left -= sizes.at(-1)) sizes.push(Math.min(50 * MB, left));
    t.diagnostic(`enlarged noise ${enlarged} bytes, ${sizes.length} strips of ${sizes.join(', ')} bytes`);
    const state = await intake(handle, sizes.map((size, i) => disk.put(`strip${i + 1}.png`, strip, size)), { timeout: 180000 });
    assert.equal(state.rows.length, sizes.length + 1, state.errors);

    from = await mark(page);
    const exact = await exportOnce(handle, { timeout: 300000 });
    assert.ok(exact.download, `the export of exactly the cap downloads: ${exact.state.status}`);
    assert.equal(exact.state.status, success(sizes.length + 1));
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
    await assertNothingHeld(page, from);

    // Replace the last strip by one a byte longer: that strip crosses the cap.
    await page.click('#list .file:last-child button');
    await intake(handle, [disk.put('long.png', strip, sizes.at(-1) + 1)]);
    from = await mark(page);
    const over = await exportOnce(handle, { timeout: 300000 });
    assert.equal(over.download, null, 'nothing is downloaded');
    assert.equal(over.state.status, reasons.size);
    assert.equal(over.state.rows.length, sizes.length + 1, 'the list stays whole');
    assert.equal(over.state.run.disabled, false, 'the export can be started again');
    await assertNothingHeld(page, from);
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
    await assertNothingHeld(page, from);
    const end = await rendererMemory(handle, browser);
    t.diagnostic(`renderer heap ${start.heap} → ${end.heap} bytes, resident ${start.rss} → ${end.rss} bytes`);
    // The decoded bitmap alone is 256 MB; it must not stay.
    assert.ok(end.rss - start.rss < 200 * MB, `resident set grew by ${end.rss - start.rss}`);
  } finally {
    await closePage(handle);
  }
});
