// The settings panel and the file list as a user sees them: the messages in
// their order, the remembered side values, each row's detail line, the
// summary, the run button, removal and clearing.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch } from '../support/chromium.mjs';
import { withPage, intake, snapshot, fillSettings, details, text } from '../support/page.mjs';
import { file, pngFile, zipFile } from '../support/files.mjs';
import { makePng } from '../support/images.mjs';
import { solidImage } from '../support/tools.mjs';
import { reasons, closing, settingsMessages as messages } from '../support/texts.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

// Each row names only what it changes: print units and the long side unless it says otherwise.
const settings = (page, { pixels = false, mode = 'long', ...fields }) =>
  fillSettings(page, { units: pixels ? 'pixels' : 'print', mode, ...fields });

test('at load the panel describes the default target and offers nothing to run', async () => {
  await withPage(browser, async (handle) => {
    const { page } = handle;
    assert.equal(await text(page, '#summary'), '长边 2362 像素 · 保持原比例');
    const state = await snapshot(page);
    assert.deepEqual(state.run, { text: '缩放并下载', disabled: true });
    assert.equal(state.count, '');
    assert.equal(await page.isHidden('#clear'), true);
    assert.equal(await page.$eval('#drop', (drop) => drop.classList.contains('compact')), false);
    assert.equal(await text(page, '#drop .choose'), '选择文件');
    assert.deepEqual(handle.pageErrors, []);
  });
});

test('each breach of the rules gives its one message, the first that applies', async (t) => {
  await withPage(browser, async (handle) => {
    const { page } = handle;
    // A 1000 × 1000 image, so that the run button speaks for the message too.
    await intake(handle, [pngFile('square.png', 1000, 1000)]);
    const cases = [
      [{ dpi: '' }, messages.dpi],
      [{ dpi: '0' }, messages.dpi],
      [{ dpi: '2401' }, messages.dpi],
      [{ dpi: '300.5' }, messages.dpi],
      [{ dpi: '0', a: '' }, messages.dpi],
      [{ dpi: '1', a: '2000' }, '长边 787 像素 · 保持原比例'],
      [{ dpi: '2400', a: '1' }, '长边 945 像素 · 保持原比例'],
      [{ dpi: '300', a: '101.6' }, messages.output], // a valid side; only the 1000 × 1000 target breaks
      [{ dpi: '300', a: '101.61' }, messages.side],
      [{ dpi: '300', a: '0.004' }, messages.side],
      [{ dpi: '300', a: '20', mode: 'box', b: '' }, messages.side],
      [{ mode: 'width' }, '宽度 2362 像素 · 保持原比例'],
      [{ mode: 'height' }, '高度 2362 像素 · 保持原比例'],
      [{ dpi: '300', a: '20', mode: 'box', b: '10' }, '最大 2362 × 1181 像素 · 保持原比例'],
      [{ pixels: true, a: '12000' }, messages.output],
      [{ pixels: true, a: '5656' }, '长边 5656 像素 · 保持原比例'],
      [{ pixels: true, a: '12001' }, messages.side],
      [{ pixels: true, a: '100.5' }, messages.side],
      [{ pixels: true, a: '0' }, messages.side],
      [{ pixels: true, a: '' }, messages.side],
      [{ pixels: true, a: '2400', dpi: '' }, '长边 2400 像素 · 保持原比例'],
      [{ pixels: true, mode: 'box', a: '12000', b: '12000' }, messages.output],
      [{ pixels: true, mode: 'box', a: '12000', b: '3000' }, '最大 12000 × 3000 像素 · 保持原比例'],
    ];
    for (const [values, expected] of cases) {
      await t.test(JSON.stringify(values), async () => {
        await settings(page, values);
        assert.equal(await text(page, '#summary'), expected);
        assert.equal(await page.isDisabled('#run'), Object.values(messages).includes(expected));
      });
    }
    // 25 pixels at 508 DPI are exactly 0.125 cm, halfway: the larger figure wins.
    await settings(page, { mode: 'long', a: '0.125', dpi: '508' });
    assert.deepEqual(await details(page), ['1000 × 1000 → 25 × 25 像素 · 0.13 × 0.13 厘米']);
  });
});

test('each unit system keeps its own side values, also empty ones, across switches', async () => {
  await withPage(browser, async (handle) => {
    const { page } = handle;
    const fields = async () => ({
      a: await page.inputValue('#a'),
      b: await page.inputValue('#b'),
      units: await page.$$eval('.unit', (units) => units.map((unit) => unit.textContent)),
      resolution: await page.isVisible('#resolution'),
      pressed: await page.$$eval('.tabs button', (tabs) => tabs.map((tab) => tab.getAttribute('aria-pressed'))),
    });
    await page.selectOption('#mode', 'box');
    await page.fill('#a', '15');
    await page.fill('#b', '');
    await page.selectOption('#mode', 'long');
    await page.click('#pixelMode');
    assert.deepEqual(await fields(), {
      a: '2400', b: '2400', units: ['像素', '像素'], resolution: false, pressed: ['false', 'true'],
    });
    assert.equal(await text(page, '#summary'), '长边 2400 像素 · 保持原比例');
    await page.fill('#a', '800');
    await page.click('#printMode');
    assert.deepEqual(await fields(), {
      a: '15', b: '', units: ['厘米', '厘米'], resolution: true, pressed: ['true', 'false'],
    });
    assert.equal(await page.inputValue('#dpi'), '300');
    assert.equal(await text(page, '#summary'), '长边 1772 像素 · 保持原比例');
    await page.click('#pixelMode');
    assert.equal(await page.inputValue('#a'), '800');
  });
});

test('box mode shows the second field and its label; other modes hide it and ignore its value', async () => {
  await withPage(browser, async (handle) => {
    const { page } = handle;
    await page.selectOption('#mode', 'box');
    assert.equal(await text(page, '#side'), '最大宽度');
    assert.equal(await page.isVisible('#second'), true);
    await page.fill('#b', '0');
    assert.equal(await text(page, '#summary'), messages.side);
    for (const [mode, label] of [['long', '长边'], ['width', '宽度'], ['height', '高度']]) {
      await page.selectOption('#mode', mode);
      assert.equal(await text(page, '#side'), label);
      assert.equal(await page.isHidden('#second'), true);
      assert.equal(await text(page, '#summary'), `${label} 2362 像素 · 保持原比例`);
    }
  });
});

test('a mixed batch: every row shows its source, target and print size, the summary its WebP note', async () => {
  await withPage(browser, async (handle) => {
    const { page } = handle;
    const state = await intake(handle, [
      pngFile('wide.png', 6000, 4000),
      file('tall.jpg', solidImage('jpeg', 3000, 4000), 'image/jpeg'),
      file('small.webp', solidImage('webp', 50, 40), 'image/webp'),
      pngFile('thin.png', 10000, 10),
    ]);
    assert.deepEqual(state.rows, ['wide.png', 'tall.jpg', 'small.webp', 'thin.png']);
    assert.equal(state.count, '4 张');
    assert.deepEqual(await details(page), [
      '6000 × 4000 → 2362 × 1575 像素 · 20 × 13.34 厘米',
      '3000 × 4000 → 1772 × 2362 像素 · 15 × 20 厘米',
      '50 × 40 → 2362 × 1890 像素 · 20 × 16 厘米',
      '10000 × 10 → 2362 × 2 像素 · 20 × 0.02 厘米',
    ]);
    assert.equal(await text(page, '#summary'), '长边 2362 像素 · 保持原比例 · WebP 转 PNG');
    assert.deepEqual(state.run, { text: '缩放并下载 ZIP', disabled: false });

    await settings(page, { mode: 'box', a: '10', b: '10', dpi: '254' });
    assert.deepEqual(await details(page), [
      '6000 × 4000 → 1000 × 667 像素 · 10 × 6.67 厘米',
      '3000 × 4000 → 750 × 1000 像素 · 7.5 × 10 厘米',
      '50 × 40 → 1000 × 800 像素 · 10 × 8 厘米',
      '10000 × 10 → 1000 × 1 像素 · 10 × 0.01 厘米',
    ]);
    assert.equal(await text(page, '#summary'), '最大 1000 × 1000 像素 · 保持原比例 · WebP 转 PNG');

    await settings(page, { pixels: true, a: '2400' });
    assert.deepEqual(await details(page), [
      '6000 × 4000 → 2400 × 1600 像素',
      '3000 × 4000 → 1800 × 2400 像素',
      '50 × 40 → 2400 × 1920 像素',
      '10000 × 10 → 2400 × 2 像素',
    ]);
    assert.equal(await text(page, '#summary'), '长边 2400 像素 · 保持原比例');

    // Only the rows that do not fit say so; the message stands for the batch.
    await settings(page, { pixels: true, mode: 'width', a: '9000' });
    assert.deepEqual(await details(page), [
      '6000 × 4000 → 尺寸无效',
      '3000 × 4000 → 尺寸无效',
      '50 × 40 → 尺寸无效',
      '10000 × 10 → 9000 × 9 像素',
    ]);
    assert.equal(await text(page, '#summary'), messages.output);
    assert.equal(await page.isDisabled('#run'), true);

    // A message of the settings stands before the output message; rows are still recomputed.
    await settings(page, { dpi: '', a: '20', mode: 'long' });
    assert.equal(await text(page, '#summary'), messages.dpi);
    assert.deepEqual((await details(page)).map((line) => line.split(' → ')[1]),
      ['1 × 1 像素', '1 × 1 像素', '1 × 1 像素', '1 × 1 像素']);
  });
});

test('the run button names a ZIP exactly when one will be made', async (t) => {
  const cases = [
    ['one plain image', [pngFile('one.png', 8, 8)], '缩放并下载'],
    ['one image from an archive', [zipFile('one.zip', [{ name: 'in/one.png', data: makePng({ width: 8, height: 8 }) }])], '缩放并下载 ZIP'],
    ['two plain images', [pngFile('one.png', 8, 8), pngFile('two.png', 8, 8)], '缩放并下载 ZIP'],
  ];
  for (const [name, files, label] of cases) {
    await t.test(name, async () => {
      await withPage(browser, async (handle) => {
        const state = await intake(handle, files);
        assert.deepEqual(state.run, { text: label, disabled: false });
      });
    });
  }
});

test('removal takes the clicked row only, by identity; clearing also empties the error area', async () => {
  await withPage(browser, async (handle) => {
    const { page } = handle;
    let state = await intake(handle, [pngFile('same.png', 40, 20), pngFile('same.png', 30, 60), file('notes.txt', 'x')]);
    assert.deepEqual(state.rows, ['same.png', 'same.png']);
    const errorsBefore = state.errors;
    assert.equal(errorsBefore, `notes.txt · ${reasons.format}\n${closing(1)}`);

    await page.click('#list .file:nth-child(1) button');
    state = await snapshot(page);
    assert.deepEqual(state.rows, ['same.png']);
    assert.match((await details(page))[0], /^30 × 60 → /);
    assert.equal(state.count, '1 张');
    assert.equal(state.errors, errorsBefore);

    await page.click('#list .file button');
    state = await snapshot(page);
    assert.deepEqual(state.rows, []);
    assert.equal(state.count, '');
    assert.deepEqual(state.run, { text: '缩放并下载', disabled: true });
    assert.equal(await page.isHidden('#clear'), true);
    assert.equal(await page.$eval('#drop', (drop) => drop.classList.contains('compact')), false);
    assert.equal(await text(page, '#drop .choose'), '选择文件');
    assert.equal(state.errors, errorsBefore);

    state = await intake(handle, [pngFile('a.png', 8, 8), file('b.txt', 'x')]);
    assert.equal(await page.$eval('#drop', (drop) => drop.classList.contains('compact')), true);
    assert.equal(await text(page, '#drop .choose'), '继续添加文件');
    await page.click('#clear');
    state = await snapshot(page);
    assert.deepEqual(state.rows, []);
    assert.equal(state.errors, '');
    assert.equal(await page.isHidden('#clear'), true);
  });
});

test('a path is shown as text, never read as markup', async () => {
  await withPage(browser, async (handle) => {
    const name = '<img src=x onerror="document.title=1">.png';
    const state = await intake(handle, [pngFile(name, 8, 8), file('<b>x</b>.txt', 'x')]);
    assert.deepEqual(state.rows, [name]);
    // The one image is the row's thumbnail; the error area holds lines, no element of a name.
    assert.equal(await handle.page.$$eval('#list img, #errors img, #errors b', (found) => found.length), 1);
    assert.match(state.errors, /^<b>x<\/b>\.txt · /);
  });
});

// Chromium steps a focused number field by the wheel over it, Ctrl held or
// not, and keeps the page where it is. The launcher's window is shorter than
// the page, so the wheel is how a user gets to the run button.
test('the wheel over a focused number field scrolls the page and leaves the value as it was', async () => {
  await withPage(browser, async ({ page }) => {
    // Whichever comes first: the page scrolled, or the field's value changed.
    const nextOutcome = (id) => page.evaluate((id) => new Promise((resolve) => {
      addEventListener('scroll', () => resolve('scrolled'), { once: true });
      document.getElementById(id).addEventListener('input', () => resolve('value changed'), { once: true });
    }), id);
    for (const [id, value] of [['a', '20'], ['dpi', '300']]) {
      await page.evaluate(() => scrollTo(0, 0));
      await page.click(`#${id}`);
      let outcome = nextOutcome(id);
      await page.mouse.wheel(0, 120);
      assert.equal(await outcome, 'scrolled', id);
      assert.equal(await page.evaluate(() => scrollY), 120, id);
      assert.equal(await page.inputValue(`#${id}`), value, id);
      assert.equal(await page.evaluate(() => document.activeElement.id), id, `${id} keeps the focus`);

      // Ctrl with the wheel changes nothing over the field; the plain wheel
      // after it must scroll, so a value changed by the first shows first.
      await page.evaluate(() => scrollTo(0, 0));
      outcome = nextOutcome(id);
      await page.keyboard.down('Control');
      await page.mouse.wheel(0, -120);
      await page.keyboard.up('Control');
      await page.mouse.wheel(0, 120);
      assert.equal(await outcome, 'scrolled', `${id}, Ctrl held`);
      assert.equal(await page.inputValue(`#${id}`), value, `${id}, Ctrl held`);
    }
  }, { width: 1120, height: 700 });
});
