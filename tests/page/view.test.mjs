// At the Windows window's client size the page is taller than the window
// and the run button and the status line sit at or under its lower edge:
// what a user waits for must come into view, the whole of it, and the page
// must leave a user who scrolls elsewhere where they went.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch } from '../support/chromium.mjs';
import { withPage, intake, exportOnce, fillSettings, holdDecoding } from '../support/page.mjs';
import { pngFile } from '../support/files.mjs';
import { success } from '../support/texts.mjs';

const windowSize = { width: 1104, height: 791 };

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const rows = (count) => Array.from({ length: count }, (_, i) => pngFile(`photo ${i + 1}.png`, 8, 6));
const refused = (count) => Array.from({ length: count }, (_, i) => ({ name: `notes ${i + 1}.txt`, buffer: Buffer.from('x') }));

/** Where an element's box lies against the window, and on how many lines its text shows. */
function placeOf(selector) {
  const element = document.querySelector(selector);
  const { top, bottom } = element.getBoundingClientRect();
  // The text's own boxes: a line sits in an element of its own.
  const tops = new Set();
  const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const range = document.createRange();
    range.selectNodeContents(node);
    for (const box of range.getClientRects()) tops.add(Math.round(box.top));
  }
  const lines = tops.size;
  return { text: element.textContent, top, bottom, window: document.documentElement.clientHeight, lines };
}

const place = (page, selector) => page.evaluate(`(${placeOf})(${JSON.stringify(selector)})`);
// The page scrolls by whole pixels and boxes end between them: under a
// pixel past the edge is in view.
const inView = ({ top, bottom, window }) => top > -1 && bottom < window + 1;

/** The status line's place each time the page writes it, from now on. */
async function recordStatusPlaces(page) {
  await page.evaluate(`(() => {
    const placeOf = ${placeOf};
    window.__places = [];
    new MutationObserver(() => {
      const place = placeOf('#status');
      if (place.text) window.__places.push(place);
    }).observe(document.getElementById('status'), { childList: true, characterData: true, subtree: true });
  })()`);
  return () => page.evaluate(() => window.__places);
}

const steps = (count) => [...Array.from({ length: count }, (_, i) => `正在缩放 ${i + 1} / ${count}`), '正在打包…', success(count)];

for (const { what, images, failures, lines } of [
  { what: '200 rows and nine skipped files', images: 200, failures: 9, lines: 9 },
  // The button is in view from the start; the success text's second line is not.
  { what: '60 rows', images: 60, failures: 0, lines: 0 },
]) {
  test(`${what}: the run button and every status line in view; a removed row's focus stays in the list`, async () => {
    await withPage(browser, async (handle) => {
      const { page } = handle;
      await fillSettings(page, { units: 'pixels', a: 16 });
      const state = await intake(handle, [...rows(images), ...refused(failures)]);
      assert.equal(state.count, `${images} 张`);
      assert.equal(state.errors.split('\n').filter(Boolean).length, lines);
      assert.equal(state.run.disabled, false);
      const run = await place(page, '#run');
      assert.ok(inView(run), `the run button at ${run.top}–${run.bottom} in a window ${run.window} high`);

      const places = await recordStatusPlaces(page);
      const { state: done } = await exportOnce(handle);
      assert.equal(done.status, success(images));
      const written = await places();
      assert.deepEqual(written.map(({ text }) => text), steps(images));
      for (const status of written) {
        assert.ok(inView(status), `"${status.text}" at ${status.top}–${status.bottom} in a window ${status.window} high`);
      }
      assert.equal(written.at(-1).lines, 2, 'the success text takes two lines, both in view');

      // By keyboard, the last row's button: the focus goes to the row before, inside the list's box.
      await page.focus('#list .file:last-child button');
      await page.keyboard.press('Enter');
      const focus = await page.evaluate(() => {
        const control = document.activeElement;
        const box = control.getBoundingClientRect();
        const list = document.getElementById('list').getBoundingClientRect();
        return {
          row: control.closest('.file')?.querySelector('span').textContent,
          inList: box.top >= list.top && box.bottom <= list.bottom,
        };
      });
      assert.deepEqual(focus, { row: `photo ${images - 1}.png`, inList: true });
    }, windowSize);
  });
}

test('the status line stays in view as the window shrinks, until the user scrolls the page away', async () => {
  await withPage(browser, async (handle) => {
    const { page } = handle;
    await fillSettings(page, { units: 'pixels', a: 16 });
    await intake(handle, [...rows(200), ...refused(9)]);
    const release = await holdDecoding(page);
    await page.click('#run');
    await page.waitForFunction(() => document.getElementById('status').textContent === '正在缩放 1 / 200', null, { polling: 50 });
    const first = await place(page, '#status');
    assert.ok(inView(first), JSON.stringify(first));

    await page.setViewportSize({ width: windowSize.width, height: 600 });
    await page.waitForFunction(() => document.getElementById('status').getBoundingClientRect().bottom < 601, null, { polling: 50 });
    await page.setViewportSize(windowSize);

    // Over the header, so the wheel scrolls the page, not the list.
    await page.mouse.move(20, 20);
    await page.mouse.wheel(0, -2000);
    await page.waitForFunction(() => scrollY === 0, null, { polling: 50 });
    await release();
    await page.waitForFunction((text) => document.getElementById('status').textContent === text, success(200), { polling: 50 });
    const end = await place(page, '#status');
    assert.equal(await page.evaluate(() => scrollY), 0, 'the page stays where the user scrolled it');
    assert.equal(inView(end), false);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'run', 'the focus is back, without a scroll');
    while (handle.downloads.length === 0) await page.waitForEvent('download');
  }, windowSize);
});

test('the error area shows its closing line, and a keyboard reaches it once it scrolls', async (t) => {
  const cases = [
    // failures → the area scrolls, is a Tab stop
    [2, false],
    [9, true],
  ];
  for (const [failures, scrolls] of cases) {
    await t.test(`${failures} failures`, () => withPage(browser, async (handle) => {
      await intake(handle, [...rows(1), ...refused(failures)]);
      const seen = await handle.page.evaluate(() => {
        const errors = document.getElementById('errors');
        const box = errors.getBoundingClientRect();
        const last = errors.lastElementChild.getBoundingClientRect();
        return {
          closingShown: last.top >= box.top - 1 && last.bottom <= box.bottom + 1,
          scrolls: errors.scrollHeight > errors.clientHeight,
          stop: errors.getAttribute('tabindex'),
        };
      });
      assert.deepEqual(seen, { closingShown: true, scrolls, stop: scrolls ? '0' : null });
      if (!scrolls) return;
      await handle.page.focus('#list button');
      await handle.page.keyboard.press('Tab');
      assert.equal(await handle.page.evaluate(() => document.activeElement.id), 'errors');
    }, { width: windowSize.width, height: windowSize.height }));
  }
});
