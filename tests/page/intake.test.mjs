// Intake as a user drives it: the picker and a window-wide drop, every
// refusal with its line, the eight-line limit, the status line while
// reading and the lock over the two sections. The count and byte limits are
// intake-limits.test.mjs's; archives are intake-archives.test.mjs's.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch } from '../support/chromium.mjs';
import {
  withPage, intake, snapshot, failureLines, text, holdDecoding, enabledControls, dropFiles, helpDialogWorks,
} from '../support/page.mjs';
import { file, pngFile, scratch } from '../support/files.mjs';
import { makePng } from '../support/images.mjs';
import { zipArchive } from '../support/zip.mjs';
import { solidImage } from '../support/tools.mjs';
import { corpusFile } from '../support/corpus.mjs';
import { reasons, closing } from '../support/texts.mjs';

const tiny = makePng({ width: 4, height: 4 });

let browser;
let disk;
before(async () => { browser = await launch(); disk = scratch('intake'); });
after(async () => { await browser?.close(); disk?.remove(); });

test('every kind of refusal gets its own line under its own path, and the closing count', async () => {
  await withPage(browser, async (handle) => {
    const zipAsJpeg = zipArchive([{ name: 'a.png', data: tiny }]);
    const brokenJpeg = Buffer.concat([solidImage('jpeg', 16, 16).subarray(0, 20), Buffer.alloc(200, 0x55)]);
    const state = await intake(handle, [
      file('photo.JPG', solidImage('jpeg', 16, 12), 'image/jpeg'),
      file('x.Jpeg', solidImage('jpeg', 12, 16), 'image/jpeg'),
      file('a.WEBP', solidImage('webp', 10, 10), 'image/webp'),
      file('notes.txt', 'plain text'),
      file('x.jpe', solidImage('jpeg', 8, 8)),
      file('x.jfif', solidImage('jpeg', 8, 8)),
      file('pack.zip.jpg', zipAsJpeg, 'image/jpeg'),
      file('not-a-zip.ZIP', 'just text'),
      file('moving.png', corpusFile('apng/pil__blend_op_over.png'), 'image/png'),
      file('huge.png', makePng({ width: 8001, height: 8000 }), 'image/png'),
      file('broken.jpg', brokenJpeg, 'image/jpeg'),
    ]);
    assert.deepEqual(state.rows, ['photo.JPG', 'x.Jpeg', 'a.WEBP']);
    assert.deepEqual(failureLines(state.errors), [
      `notes.txt · ${reasons.format}`,
      `x.jpe · ${reasons.format}`,
      `x.jfif · ${reasons.format}`,
      `pack.zip.jpg · ${reasons.format}`,
      `not-a-zip.ZIP · ${reasons.read}`,
      `moving.png · ${reasons.animation}`,
      `huge.png · ${reasons.size}`,
      `broken.jpg · ${reasons.read}`,
    ]);
    assert.ok(state.errors.endsWith(closing(8)));
    assert.equal(state.status, '');
  });
});

test('nine failures give eight lines and a closing count of nine; the next intake starts afresh', async () => {
  await withPage(browser, async (handle) => {
    const names = Array.from({ length: 9 }, (_, i) => `bad${i + 1}.txt`);
    let state = await intake(handle, names.map((name) => file(name, 'x')));
    assert.deepEqual(failureLines(state.errors), names.slice(0, 8).map((name) => `${name} · ${reasons.format}`));
    assert.ok(state.errors.endsWith(closing(9)));

    state = await intake(handle, [pngFile('fine.png', 4, 4)]);
    assert.equal(state.errors, '');
    state = await intake(handle, [file('one.txt', 'x')]);
    assert.equal(state.errors, `one.txt · ${reasons.format}\n${closing(1)}`);
    assert.deepEqual(state.rows, ['fine.png']);
  });
});

test('the same file chosen twice, one choice after the other, is added twice', async () => {
  await withPage(browser, async (handle) => {
    const path = disk.put('twice.png', tiny);
    await intake(handle, [path]);
    const state = await intake(handle, [path]);
    assert.deepEqual(state.rows, ['twice.png', 'twice.png']);
    assert.equal(await handle.page.$eval('#files', (input) => input.files.length), 0);
  });
});

test('a drop anywhere on the window highlights the zone and adds its files; a drop without files only clears the highlight', async () => {
  await withPage(browser, async (handle) => {
    const { page } = handle;
    await intake(handle, [file('first.txt', 'x')]);
    const over = () => page.$eval('#drop', (drop) => drop.classList.contains('over'));
    const prevented = await page.evaluate(({ bytes }) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(bytes)], 'dropped.png', { type: 'image/png' }));
      transfer.items.add(new File(['x'], 'dropped.txt'));
      const fire = (type, data) => document.querySelector('h1').dispatchEvent(
        new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: data }));
      const notCancelled = fire('dragover', transfer);
      window.__overAfterDragover = document.getElementById('drop').classList.contains('over');
      fire('dragleave', transfer);
      window.__overAfterDragleave = document.getElementById('drop').classList.contains('over');
      fire('dragover', transfer);
      return { dragover: !notCancelled, drop: !fire('drop', transfer) };
    }, { bytes: [...tiny] });
    assert.deepEqual(prevented, { dragover: true, drop: true });
    assert.equal(await page.evaluate(() => window.__overAfterDragover), true);
    assert.equal(await page.evaluate(() => window.__overAfterDragleave), false);
    await page.waitForFunction(() => document.querySelectorAll('#list .file').length === 1 && !document.getElementById('files').disabled);
    let state = await snapshot(page);
    assert.deepEqual(state.rows, ['dropped.png']);
    assert.deepEqual(failureLines(state.errors), [`dropped.txt · ${reasons.format}`]);
    assert.equal(await over(), false);

    const errorsBefore = state.errors;
    await page.evaluate(() => {
      const transfer = new DataTransfer();
      transfer.setData('text/plain', 'https://example.invalid/');
      for (const type of ['dragover', 'drop']) {
        document.body.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: transfer }));
      }
    });
    state = await snapshot(page);
    assert.equal(await over(), false);
    assert.equal(state.errors, errorsBefore);
    assert.deepEqual(state.rows, ['dropped.png']);
  });
});

test('while an intake runs, the sections are locked, a drop is ignored, the status counts and the help dialog opens', async () => {
  await withPage(browser, async (handle) => {
    const { page } = handle;
    await intake(handle, [pngFile('earlier.png', 4, 4)]);
    const release = await holdDecoding(page);
    await page.setInputFiles('#files', [pngFile('second.png', 4, 4), pngFile('third.png', 4, 4)]);
    await page.waitForFunction(() => document.getElementById('files').disabled);
    assert.equal(await text(page, '#status'), '正在读取第 2 张图片…');
    assert.deepEqual(await enabledControls(page), []);
    assert.equal(await page.isEnabled('#help'), true);
    await dropFiles(page, ['during.txt']);
    assert.equal(await helpDialogWorks(page), true);

    await release();
    await page.waitForFunction(() => !document.getElementById('files').disabled);
    const state = await snapshot(page);
    assert.deepEqual(state.rows, ['earlier.png', 'second.png', 'third.png']);
    assert.equal(state.errors, '');
    assert.equal(state.status, '');
    assert.deepEqual(state.disabled, []);
  });
});

// Files dragged in from the desktop reach the page through Chromium's own
// drag handling, which the DevTools protocol drives here: each move between
// elements leaves one for the next, and a drag leaves the window by moving
// off it.
test('a drag lights the zone up once across the zone and its children, until it leaves the window, and not while busy', async () => {
  await withPage(browser, async (handle) => {
    const { page } = handle;
    const cdp = await handle.context.newCDPSession(page);
    const drag = async (type, selector, files) => {
      const box = selector ? await page.locator(selector).boundingBox() : { x: -20, y: -20, width: 0, height: 0 };
      const data = { items: [], files, dragOperationsMask: 1 };
      await cdp.send('Input.dispatchDragEvent', { type, x: box.x + box.width / 2, y: box.y + box.height / 2, data });
    };
    // Every change of the highlight, in order.
    await page.evaluate(() => {
      const zone = document.getElementById('drop');
      window.__highlight = [];
      new MutationObserver((records) => {
        for (const { oldValue } of [...records, { oldValue: zone.className }]) {
          const over = /\bover\b/.test(oldValue ?? '');
          if (window.__highlight.at(-1) !== over) window.__highlight.push(over);
        }
      }).observe(zone, { attributes: true, attributeFilter: ['class'], attributeOldValue: true });
    });
    const highlight = () => page.evaluate(() => window.__highlight);

    const first = [disk.put('first.png', tiny)];
    await drag('dragEnter', 'h1', first);
    for (const selector of ['h1', '#drop', '#drop strong', '#drop .types', '#drop .choose', '#art', '#drop']) {
      await drag('dragOver', selector, first);
    }
    assert.deepEqual(await highlight(), [false, true], 'one highlight across the children');
    await drag('dragOver', null, first);
    assert.deepEqual(await highlight(), [false, true, false], 'off when the drag leaves the window');

    // While an intake runs, a drag gets no highlight and its drop is thrown away.
    const release = await holdDecoding(page);
    await page.setInputFiles('#files', [pngFile('picked.png', 4, 4)]);
    await page.waitForFunction(() => document.getElementById('files').disabled);
    const during = [disk.put('during.png', tiny)];
    await drag('dragEnter', '#drop', during);
    await drag('dragOver', '#drop', during);
    await drag('dragOver', '#drop strong', during);
    await drag('drop', '#drop strong', during);
    assert.deepEqual(await highlight(), [false, true, false], 'no highlight while busy');
    await release();
    await page.waitForFunction(() => !document.getElementById('files').disabled);
    assert.deepEqual((await snapshot(page)).rows, ['picked.png']);

    // Once the page is free again, a drop is taken.
    await drag('dragEnter', '#drop', first);
    await drag('dragOver', '#drop', first);
    await drag('drop', '#drop', first);
    await page.waitForFunction(() => document.querySelectorAll('#list .file').length === 2 && !document.getElementById('files').disabled);
    const state = await snapshot(page);
    assert.deepEqual(state.rows, ['picked.png', 'first.png']);
    assert.equal(state.errors, '');
    assert.deepEqual(await highlight(), [false, true, false, true, false]);
  });
});

test('a keyboard user finds the focus on the drop zone again after an intake', async () => {
  await withPage(browser, async ({ page }) => {
    // Playwright takes the chooser over only once its listener has reached
    // the browser, which a round trip to the page makes sure of; a chooser
    // opened before that is lost, as seen on a loaded machine.
    const chooser = page.waitForEvent('filechooser');
    await page.evaluate(() => 0);
    await page.focus('#drop');
    await page.keyboard.press('Enter');
    await (await chooser).setFiles([disk.put('chosen.png', tiny)]);
    await page.waitForFunction(() => document.querySelectorAll('#list .file').length === 1 && !document.getElementById('files').disabled);
    assert.deepEqual(await page.evaluate(() => [document.activeElement.id, document.activeElement.matches(':focus-visible')]), ['drop', true]);
  });
});
