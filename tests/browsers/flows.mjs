// The user flows that every browser engine must carry, written once against
// the adapter in tests/support/browsers.mjs; the Windows check
// (tests/windows-real/) runs those it can in the WebView2 view. What an engine does differently
// stands in `differences`, found by these flows; docs/engines.md says why
// each is right.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, truncateSync } from 'node:fs';
import { basename, join } from 'node:path';
import { createServer } from 'node:http';
import { startBrowser } from '../support/browsers.mjs';
import { root } from '../support/paths.mjs';
import { waitFor } from '../support/screen.mjs';
import {
  controlsBack, cycles, fillSettings, holdDecoding, intake, recordStatus, runExport, snapshot,
} from '../support/page.mjs';
import { photoFormats } from '../support/damage.mjs';
import { closing, exportFailure, reasons, settingsMessages, success } from '../support/texts.mjs';
import { coarse, identify, unzipped, zipinfo, zipNames } from '../support/tools.mjs';
import { makeFixtures } from './fixtures.mjs';

// axe-core as it ships, put into the page as an inline script, which its policy allows.
const axeSource = readFileSync(join(root, 'node_modules/axe-core/axe.min.js'), 'utf8');

const differences = {
  // Does the canvas encode image/webp? Without it the page writes PNG in pixel units too.
  webpEncoder: { chromium: true, firefox: true, webkit: false },
  // Which files the decoder reads (the file gets its row) and which it
  // refuses (its line). `detail` is the row at the default 20 cm by long side
  // and 300 DPI, from the size the file states; `target` the output at 1 cm.
  decoders: [
    { name: 'cut.jpg', what: 'a JPEG cut off halfway', readBy: [] },
    { name: 'cut.png', what: 'a PNG cut off halfway through its image data', readBy: [] },
    { name: 'ljt__testimgari.jpg', what: 'a JPEG in arithmetic coding', readBy: ['chromium', 'webkit'],
      detail: '227 × 149 → 2362 × 1550 像素 · 20 × 13.12 厘米', target: '118 77 JPEG' },
    { name: 'pil__ultrahdr.jpg', what: 'an Ultra HDR JPEG whose primary image stops after its scan header', readBy: [] },
    { name: 'pil__broken_data_stream.png', what: 'a PNG whose image data is damaged', readBy: [] },
    // Whole by its structure; Firefox's decoder draws what it makes of the
    // damage, the others refuse (WebKit's paints nothing).
    { name: 'scrambled.jpg', what: 'a JPEG with bytes flipped in the middle of its scan', readBy: ['firefox'],
      detail: '480 × 360 → 2362 × 1772 像素 · 20 × 15 厘米', target: '118 89 JPEG' },
    { name: 'scrambled.png', what: 'a PNG with bytes flipped in the middle of its image data', readBy: [] },
  ],
  // Does the decoder convert a PNG through the primaries of its cHRM chunk?
  pngChromaticities: { chromium: true, firefox: true, webkit: false },
  // Does the JPEG encoder write an sRGB profile (APP2 ICC_PROFILE) of its own?
  jpegProfile: { chromium: true, firefox: false, webkit: true },
};

// ---- Driving and reading the page --------------------------------------------

/**
 * The page as a user sees it, with the error area as the lines the page
 * wrote, each of which must show as a line of its own. WebKit's innerText
 * drops the breaks that `white-space: pre-line` keeps on screen, so the
 * lines on screen are counted by where the text's boxes sit.
 */
export async function state(page) {
  const seen = await snapshot(page);
  const { written, shown } = await page.evaluate(() => {
    const errors = document.getElementById('errors');
    const tops = new Set();
    for (const line of errors.children) {
      const range = document.createRange();
      range.selectNodeContents(line.firstChild);
      for (const box of range.getClientRects()) if (box.width > 0) tops.add(Math.round(box.top));
    }
    return { written: [...errors.children].map((line) => line.textContent), shown: tops.size };
  });
  assert.equal(shown, written.length, 'every line of the error area shows as one line');
  return { ...seen, errors: written };
}

/** The focused control: its id, or a row's button by its text and the row's path. */
const focused = (page) => page.evaluate(() => {
  const control = document.activeElement;
  const row = control.closest('.file');
  return row ? `${control.textContent} ${row.querySelector('span').textContent}` : control.id || control.tagName;
});

export const watched = (page) => page.evaluate(() => ({
  faults: window.__watch.faults.slice(),
  offered: window.__watch.created.length + window.__watch.saves.length,
}));

// page.mjs drives the page, in every engine as in the Chromium tests; the
// flows read it with `state`.

/** The download of an export that must succeed with `count` images. */
export async function exported(page, count = 1) {
  await runExport(page);
  assert.equal((await state(page)).status, success(count));
  return page.download();
}

/** One pixel of an image as [r, g, b], 8 bits each. */
const pixel = (bytes, x, y) => [...execFileSync('convert', ['-', '-crop', `1x1+${x}+${y}`, '-depth', '8', 'rgb:-'], { input: bytes })];

/** Two pictures alike at 8 × 6, each cell within 24 levels: a blank one, or one blank below a cut, is not. */
function assertAlike(bytes, source, what) {
  const [seen, expected] = [coarse(bytes, 8, 6), coarse(source, 8, 6)];
  const worst = Math.max(...seen.map((level, i) => Math.abs(level - expected[i])));
  assert.ok(worst <= 24, `${what}: off by ${worst} levels in a cell`);
}

// JFIF APP0 at 100 DPI and the pHYs chunk at 300 DPI, as the formats lay them out.
const jfif100 = Buffer.from('ffe000104a46494600010101006400640000', 'hex');
const phys300 = Buffer.from('0000000970485973' + '00002e23' + '00002e23' + '01' + '78a53f76', 'hex');

// ---- The flows --------------------------------------------------------------

export const flows = {
  async 'the document loads into its start state and its policy refuses an outside image, script and fetch'(page, { origin, hits }) {
    const start = await state(page);
    assert.equal(start.summary, '长边 2362 像素 · 保持原比例');
    assert.deepEqual(start.run, { text: '缩放并下载', disabled: true });
    assert.equal(start.count, '');
    assert.deepEqual(start.hidden, { second: true, resolution: false, clear: true });
    const refused = await page.evaluate(async (origin) => {
      const seen = new Set();
      addEventListener('securitypolicyviolation', (event) => seen.add(event.effectiveDirective.replace(/-elem$/, '')));
      const loaded = (element, source) => new Promise((resolve) => {
        element.onload = () => resolve('loaded');
        element.onerror = () => resolve('refused');
        element.src = source;
        document.body.append(element);
      });
      const image = await loaded(new Image(), `${origin}/image.png`);
      const script = await loaded(document.createElement('script'), `${origin}/script.js`);
      const fetched = await fetch(`${origin}/data`).then(() => 'fetched', () => 'refused');
      // Violation reports are queued as tasks of their own; all three must come.
      for (const end = Date.now() + 10000; seen.size < 3 && Date.now() < end;) {
        await new Promise((resolve) => setTimeout(resolve, 10));
      }
      return { image, script, fetched, directives: [...seen].sort() };
    }, origin);
    assert.deepEqual(refused, { image: 'refused', script: 'refused', fetched: 'refused', directives: ['connect-src', 'img-src', 'script-src'] });
    assert.deepEqual(hits, [], 'nothing reached the outside server');
  },

  async 'picked files each get their row or their line'(page, { files }) {
    await intake({ page }, [files.photo, files.scan, files.still, files.movingPng, files.movingWebp,
      files.broken, files.notes, files.disguised]);
    const after = await state(page);
    assert.deepEqual(after.rows, ['photo.JPEG', 'scan.png', 'still.webp', 'disguised.png']);
    assert.deepEqual(after.details, [
      '400 × 300 → 2362 × 1772 像素 · 20 × 15 厘米',
      '400 × 300 → 2362 × 1772 像素 · 20 × 15 厘米',
      '300 × 400 → 1772 × 2362 像素 · 15 × 20 厘米',
      '40 × 30 → 2362 × 1772 像素 · 20 × 15 厘米',
    ]);
    assert.deepEqual(after.thumbs, Array(4).fill('data:image/png;base64,'));
    assert.deepEqual(after.errors, [
      `moving.png · ${reasons.animation}`,
      `moving.webp · ${reasons.animation}`,
      `broken.png · ${reasons.read}`,
      `notes.txt · ${reasons.format}`,
      closing(4),
    ]);
    assert.equal(after.count, '4 张');
    assert.equal(after.summary, '长边 2362 像素 · 保持原比例 · WebP 转 PNG');
    assert.deepEqual(after.run, { text: '缩放并下载 ZIP', disabled: false });
    assert.equal(after.status, '');
  },

  async 'an archive gives rows under its folders, GBK and UTF-8 names read right, junk passed over'(page, { files }) {
    await intake({ page }, [files.trip]);
    const after = await state(page);
    assert.deepEqual(after.rows, ['trip/day 1/beach.jpg', '旅行/海边.png', 'gbk/照片.png', '无标志/图.png']);
    assert.deepEqual(after.errors, [`readme.txt · ${reasons.format}`, closing(1)]);
    assert.deepEqual(after.run, { text: '缩放并下载 ZIP', disabled: false });
  },

  async 'the list is one Tab stop: the arrow keys move along its rows, Delete and its button remove, the focus stays in the list'(page, { files }) {
    await intake({ page }, [files.photo, files.scan, files.still]);
    await page.evaluate(() => document.getElementById('drop').focus());
    await page.press('Tab');
    assert.equal(await focused(page), '移除 photo.JPEG');
    await page.press('Tab');
    assert.equal(await focused(page), 'printMode', 'the whole list is one stop');
    await page.press('Shift+Tab');
    const moves = [
      ['ArrowDown', '移除 scan.png'], ['End', '移除 still.webp'], ['ArrowDown', '移除 still.webp'],
      ['Home', '移除 photo.JPEG'], ['ArrowUp', '移除 photo.JPEG'], ['PageDown', '移除 still.webp'], ['ArrowUp', '移除 scan.png'],
    ];
    for (const [key, focus] of moves) {
      await page.press(key);
      assert.equal(await focused(page), focus, key);
    }
    // The stop is where the focus last was.
    await page.press('Tab');
    await page.press('Shift+Tab');
    assert.equal(await focused(page), '移除 scan.png');
    const removals = [
      ['Delete', ['photo.JPEG', 'still.webp'], '移除 still.webp', 'the next row'],
      ['Enter', ['photo.JPEG'], '移除 photo.JPEG', 'the row before'],
      ['Delete', [], 'drop', 'adding files'],
    ];
    for (const [key, rows, focus, what] of removals) {
      await page.press(key);
      assert.deepEqual([(await state(page)).rows, await focused(page)], [rows, focus], what);
    }
    await intake({ page }, [files.photo, files.scan]);
    await page.evaluate(() => document.getElementById('drop').focus());
    await page.press('Shift+Tab');
    assert.equal(await focused(page), 'clear');
    await page.press('Enter');
    assert.deepEqual([(await state(page)).rows, await focused(page)], [[], 'drop']);
  },

  async 'the keyboard alone changes the units and a side, removes a row and exports'(page, { files }) {
    await page.evaluate(() => document.body.focus());
    await page.press('Tab');
    await page.press('Tab');
    assert.equal(await focused(page), 'drop');
    // The picker stands for the file chooser that Enter opens here.
    await intake({ page }, [files.photo, files.scan]);
    assert.equal(await focused(page), 'drop', 'the focus is back where the intake started');
    for (const key of ['Tab', 'ArrowDown', 'Delete']) await page.press(key);
    assert.deepEqual([(await state(page)).rows, await focused(page)], [['photo.JPEG'], '移除 photo.JPEG']);
    for (const key of ['Tab', 'Tab', 'Enter']) await page.press(key);
    assert.equal((await state(page)).units[0], '像素', 'pixel units by the keyboard');
    await page.press('Tab');
    await page.press('Tab');
    assert.equal(await focused(page), 'a');
    // Typed into as the adapter types into any field; WebKit's driver loses keys sent to a number field focused by Tab alone.
    await page.fill('#a', '200');
    const typed = await state(page);
    assert.deepEqual([typed.fields.a, typed.summary], ['200', '长边 200 像素 · 保持原比例']);
    // The hidden second side and DPI are no stops.
    await page.press('Tab');
    assert.equal(await focused(page), 'run');
    const before = await cycles(page);
    await page.press('Enter');
    await controlsBack(page, before);
    assert.equal((await state(page)).status, success(1));
    const resized = await page.download();
    assert.equal(resized.name, 'photo.JPEG');
    assert.equal(identify(resized.bytes, '%w %h %m'), '200 150 JPEG');
  },

  async 'full-width digits and points from a Chinese input method count as the same number'(page, { files }) {
    await intake({ page }, [files.scan]);
    const cases = [
      // field, typed, value read back, summary
      ['#a', '１５', '15', '长边 1772 像素 · 保持原比例'],
      ['#a', '１２．５', '12.5', '长边 1476 像素 · 保持原比例'],
      ['#a', '１２。５', '12.5', '长边 1476 像素 · 保持原比例'],
      ['#dpi', '１５０', '150', '长边 738 像素 · 保持原比例'],
    ];
    for (const [field, typed, value, summary] of cases) {
      await page.fill(field, '');
      await page.type(typed);
      const now = await state(page);
      assert.deepEqual([now.fields[field.slice(1)], now.summary], [value, summary], typed);
    }
  },

  async 'a wrong setting marks its field invalid and ties the message to it'(page, { files }) {
    await intake({ page }, [files.scan]);
    const links = () => page.evaluate(() => Object.fromEntries(['a', 'b', 'dpi'].map((id) => {
      const field = document.getElementById(id);
      const describedBy = field.getAttribute('aria-describedby');
      return [id, field.getAttribute('aria-invalid') === 'true' ? document.getElementById(describedBy).textContent : describedBy];
    })));
    const none = { a: null, b: null, dpi: null };
    const steps = [
      ['at load', async () => {}, none],
      ['no first side', () => page.fill('#a', ''), { ...none, a: settingsMessages.side }],
      ['letters in it', () => page.type('abc'), { ...none, a: settingsMessages.side }],
      ['no DPI as well: the DPI is named first', () => page.fill('#dpi', ''), { ...none, dpi: settingsMessages.dpi }],
      ['both put right', async () => { await page.fill('#dpi', '300'); await page.fill('#a', '20'); }, none],
      ['box mode, no second side', async () => { await page.selectOption('#mode', 'box'); await page.fill('#b', ''); },
        { ...none, b: settingsMessages.side }],
      // 100 cm at 300 DPI is 11811 pixels a side: 11811 × 8858 is over 32 million pixels.
      ['an output too large names no field', async () => { await page.fill('#a', '100'); await page.fill('#b', '100'); }, none],
    ];
    for (const [name, act, expected] of steps) {
      await act();
      assert.deepEqual(await links(), expected, name);
    }
    assert.equal((await state(page)).summary, settingsMessages.output);
  },

  async 'axe-core finds nothing to fix in every state a user reaches'(page, { files }) {
    await page.evaluate((source) => {
      const script = document.createElement('script');
      script.textContent = source;
      document.head.append(script);
    }, axeSource);
    const check = async (what) => {
      const found = await page.evaluate(async () => (await window.axe.run(document, { resultTypes: ['violations'] }))
        .violations.map(({ id, nodes }) => `${id}: ${nodes.map(({ target }) => target.join(' ')).join(', ')}`));
      assert.deepEqual(found, [], what);
    };
    await check('at load');
    await page.click('#help');
    await check('the help dialog open');
    await page.click('#licencesToggle');
    await check('the licences open');
    await page.click('#close');
    await intake({ page }, [files.photo, files.scan, files.notes]);
    await check('rows and a failure');
    await page.click('#pixelMode');
    await page.selectOption('#mode', 'box');
    await check('pixel units, box mode');
    await page.fill('#a', '');
    await check('an invalid field');
    await page.fill('#a', '2400');
    await runExport(page);
    assert.equal((await state(page)).status, success(2));
    await page.download();
    await check('after an export');
    await page.click('#clear');
    await intake({ page }, [files.album]);
    const long = await state(page);
    assert.equal(long.count, '40 张');
    await check('a long list and a long error area');
  },

  async 'the settings panel in both units and every mode, with a message for each bad value'(page, { files }) {
    await intake({ page }, [files.scan]);
    const steps = [
      ['at load', async () => {}, '长边 2362 像素 · 保持原比例', '400 × 300 → 2362 × 1772 像素 · 20 × 15 厘米'],
      ['by width, 10 cm', async () => { await page.selectOption('#mode', 'width'); await page.fill('#a', '10'); },
        '宽度 1181 像素 · 保持原比例', '400 × 300 → 1181 × 886 像素 · 10 × 7.5 厘米'],
      ['by height', () => page.selectOption('#mode', 'height'), '高度 1181 像素 · 保持原比例', '400 × 300 → 1575 × 1181 像素 · 13.34 × 10 厘米'],
      ['within 10 × 5 cm', async () => { await page.selectOption('#mode', 'box'); await page.fill('#b', '5'); },
        '最大 1181 × 591 像素 · 保持原比例', '400 × 300 → 788 × 591 像素 · 6.67 × 5 厘米'],
      ['no DPI', () => page.fill('#dpi', ''), settingsMessages.dpi],
      ['a fractional DPI', () => page.fill('#dpi', '300.5'), settingsMessages.dpi],
      ['101.61 cm at 300 DPI', async () => { await page.fill('#dpi', '300'); await page.fill('#a', '101.61'); },
        settingsMessages.side],
      ['back to the long side, 20 cm', async () => { await page.selectOption('#mode', 'long'); await page.fill('#a', '20'); },
        '长边 2362 像素 · 保持原比例', '400 × 300 → 2362 × 1772 像素 · 20 × 15 厘米'],
      ['pixel units', () => page.click('#pixelMode'), '长边 2400 像素 · 保持原比例', '400 × 300 → 2400 × 1800 像素'],
      ['12001 pixels', () => page.fill('#a', '12001'), settingsMessages.side],
      ['100.5 pixels', () => page.fill('#a', '100.5'), settingsMessages.side],
      ['by width, 200', async () => { await page.selectOption('#mode', 'width'); await page.fill('#a', '200'); },
        '宽度 200 像素 · 保持原比例', '400 × 300 → 200 × 150 像素'],
      ['by height, 600', async () => { await page.selectOption('#mode', 'height'); await page.fill('#a', '600'); },
        '高度 600 像素 · 保持原比例', '400 × 300 → 800 × 600 像素'],
      ['within 12000 × 12000', async () => { await page.selectOption('#mode', 'box'); await page.fill('#a', '12000'); await page.fill('#b', '12000'); },
        settingsMessages.output, '400 × 300 → 尺寸无效'],
      ['within 100 × 100', async () => { await page.fill('#a', '100'); await page.fill('#b', '100'); },
        '最大 100 × 100 像素 · 保持原比例', '400 × 300 → 100 × 75 像素'],
      ['print units keep their 20 × 5 cm', () => page.click('#printMode'),
        '最大 2362 × 591 像素 · 保持原比例', '400 × 300 → 788 × 591 像素 · 6.67 × 5 厘米'],
    ];
    for (const [name, act, summary, detail] of steps) {
      await act();
      const now = await state(page);
      assert.equal(now.summary, summary, name);
      if (detail) assert.deepEqual(now.details, [detail], name);
      assert.equal(now.run.disabled, detail === undefined || detail.endsWith('尺寸无效'), name);
    }
    const print = await state(page);
    assert.deepEqual([print.fields, print.units, print.side, print.hidden.second, print.hidden.resolution],
      [{ a: '20', b: '5', dpi: '300' }, ['厘米', '厘米'], '最大宽度', false, false]);
    await page.click('#pixelMode');
    const pixel = await state(page);
    assert.deepEqual([pixel.fields.a, pixel.fields.b, pixel.units, pixel.hidden.resolution], ['100', '100', ['像素', '像素'], true]);
  },

  async 'one picked image downloads under its own name: its own bytes unchanged, or resized and stamped'(page, { files, photo, engine }) {
    await intake({ page }, [files.photo]);
    await fillSettings(page, { units: 'pixels', a: '400' });
    const same = await exported(page);
    assert.equal(same.name, 'photo.JPEG');
    assert.deepEqual(same.bytes, photo);

    await fillSettings(page, { units: 'print', a: '2.54', dpi: '100' });
    const stamped = await exported(page);
    assert.equal(stamped.name, 'photo.JPEG');
    assert.equal(identify(stamped.bytes, '%w %h %m %x %y'), '100 75 JPEG 100 100');
    assert.deepEqual(stamped.bytes.subarray(2, 20), jfif100);
    // Stamping keeps every other segment of the encoder, its profile among them.
    assert.equal(stamped.bytes.includes('ICC_PROFILE\0'), differences.jpegProfile[engine]);

    // The picker declares image/png for a .PNG name, so the untouched file is saved as .png.
    await page.click('#clear');
    await intake({ page }, [files.shout]);
    await fillSettings(page, { units: 'pixels', a: '40' });
    const shout = await exported(page);
    assert.equal(shout.name, 'SHOT.png');
    assert.equal(identify(shout.bytes, '%w %h %m'), '40 40 PNG');
  },

  async 'print units write a PNG with one pHYs and turn a WebP into a PNG'(page, { files }) {
    await intake({ page }, [files.scan]);
    await fillSettings(page, { units: 'print', a: '2.54', dpi: '300' });
    const png = await exported(page);
    assert.equal(png.name, 'scan.png');
    assert.equal(identify(png.bytes, '%w %h %m %x %y'), '300 225 PNG 300 300');
    assert.deepEqual(png.bytes.subarray(33, 54), phys300);
    assert.equal(png.bytes.indexOf('pHYs', 54), -1, 'one pHYs chunk');

    await page.click('#clear');
    await intake({ page }, [files.still]);
    await fillSettings(page, { units: 'print', a: '2.54', dpi: '300' });
    const fromWebp = await exported(page);
    assert.equal(fromWebp.name, 'still.png');
    assert.equal(identify(fromWebp.bytes, '%w %h %m %x %y'), '225 300 PNG 300 300');
  },

  async 'a WebP in pixel units stays WebP, or becomes a PNG where the canvas cannot write WebP, and the summary says so'(page, { files, engine }) {
    await intake({ page }, [files.still]);
    await fillSettings(page, { units: 'pixels', a: '100' });
    const writes = differences.webpEncoder[engine];
    assert.equal((await state(page)).summary, `长边 100 像素 · 保持原比例${writes ? '' : ' · WebP 转 PNG'}`);
    const output = await exported(page);
    assert.deepEqual([output.name, identify(output.bytes, '%w %h %m')], writes ? ['still.webp', '75 100 WEBP'] : ['still.png', '75 100 PNG']);
    // At its own size it passes through untouched, WebP in every engine.
    await fillSettings(page, { units: 'pixels', a: '400' });
    assert.equal((await state(page)).summary, '长边 400 像素 · 保持原比例');
    const same = await exported(page);
    assert.equal(same.name, 'still.webp');
  },

  async 'a batch downloads as one stored archive with its folders, unique names and 300 DPI throughout'(page, { files, keep }) {
    const statuses = await recordStatus(page);
    await intake({ page }, [files.batch, files.shotA, files.shotB]);
    await fillSettings(page, { units: 'print', a: '1', dpi: '300' });
    await runExport(page);
    const after = await state(page);
    assert.equal(after.status, success(4));
    assert.deepEqual(await statuses(), [
      '正在读取第 1 张图片…', '正在读取第 2 张图片…', '正在读取第 3 张图片…', '正在读取第 4 张图片…',
      '正在缩放 1 / 4', '正在缩放 2 / 4', '正在缩放 3 / 4', '正在缩放 4 / 4', '正在打包…', success(4)]);
    const archive = await page.download();
    assert.equal(archive.name, '栎盏-4张.zip');
    const path = keep(archive);
    assert.deepEqual(zipNames(path),
      ['trip/', 'trip/day 1/', 'trip/day 1/beach.jpg', 'shot.png', 'shot (2).png', 'shot (3).png']);
    const methods = zipinfo(path).split('\n').filter((line) => /^[-d]/.test(line)).map((line) => line.split(/\s+/)[5]);
    assert.deepEqual(methods, Array(6).fill('stor'));
    // 1 cm at 300 DPI is 118 pixels: 60 × 40 → 118 × 79, 40 × 40 → 118 × 118.
    assert.equal(identify(unzipped(path, 'trip/day 1/beach.jpg'), '%w %h %m %x %y'), '118 79 JPEG 300 300');
    for (const name of ['shot.png', 'shot (2).png', 'shot (3).png']) {
      assert.equal(identify(unzipped(path, name), '%w %h %m %x %y'), '118 118 PNG 300 300', name);
    }
  },

  async 'a file that one engine decodes and another refuses gets its row or its line, and a read one exports'(page, { files, engine, keep }) {
    await intake({ page }, [files.cutJpeg, files.cutPng, files.arithmetic, files.ultraHdr, files.brokenStream,
      files.scrambledJpeg, files.scrambledPng]);
    const after = await state(page);
    const read = differences.decoders.filter(({ readBy }) => readBy.includes(engine));
    const refused = differences.decoders.filter(({ readBy }) => !readBy.includes(engine));
    assert.deepEqual(after.rows, read.map(({ name }) => name));
    assert.deepEqual(after.details, read.map(({ detail }) => detail));
    assert.deepEqual(after.errors, refused.length ? [...refused.map(({ name }) => `${name} · ${reasons.read}`), closing(refused.length)] : []);
    await fillSettings(page, { units: 'print', a: '1', dpi: '300' });
    const download = await exported(page, read.length);
    const archive = read.length > 1 && keep(download);
    const output = (name) => (archive ? unzipped(archive, name) : download.bytes);
    for (const { name, what, target } of read) assert.equal(identify(output(name), '%w %h %m %x %y'), `${target} 300 300`, what);
  },

  async 'photos with more after the image, or a second picture, are taken and export as themselves'(page, { files, keep }) {
    const ending = Object.entries(files.ending);
    await intake({ page }, ending.map(([, path]) => path));
    const after = await state(page);
    assert.deepEqual(after.rows, ending.map(([, path]) => basename(path)));
    assert.deepEqual(after.errors, []);
    await fillSettings(page, { units: 'print', a: '2', dpi: '300' });
    const archive = keep(await exported(page, ending.length));
    for (const [what, path] of ending) {
      assertAlike(unzipped(archive, basename(path).replace(/\.webp$/, '.png')), readFileSync(path), what);
    }
  },

  async 'a cut photo inside an archive gets its line under its path, never a row'(page, { files }) {
    await intake({ page }, [files.cutInArchive]);
    const after = await state(page);
    assert.deepEqual(after.rows, ['trip/whole.png']);
    assert.deepEqual(after.errors, [`trip/cut.jpg · ${reasons.read}`, closing(1)]);
  },

  async 'a photo cut short on disk after intake fails the export and downloads nothing'(page, { files }) {
    await intake({ page }, [files.shrinking]);
    assert.deepEqual((await state(page)).rows, ['shrinking.jpg']);
    truncateSync(files.shrinking, 20000);
    await fillSettings(page, { units: 'print', a: '2', dpi: '300' });
    await runExport(page);
    const after = await state(page);
    assert.equal(after.status, exportFailure);
    assert.deepEqual(after.rows, ['shrinking.jpg']);
    assert.equal((await watched(page)).offered, 0, 'nothing offered for download');
  },

  async 'EXIF orientation is applied at decode, alike at intake and export'(page, { files }) {
    // Stored 40 × 20, red on the left and blue on the right, tagged to be turned clockwise.
    await intake({ page }, [files.turned]);
    const after = await state(page);
    assert.deepEqual(after.details, ['20 × 40 → 1181 × 2362 像素 · 10 × 20 厘米']);
    await fillSettings(page, { units: 'pixels', a: '80' });
    const turned = await exported(page);
    assert.equal(identify(turned.bytes, '%w %h'), '40 80');
    const [top, bottom] = [pixel(turned.bytes, 20, 10), pixel(turned.bytes, 20, 70)];
    assert.ok(top[0] > 200 && top[2] < 60, `red at the top, not ${top}`);
    assert.ok(bottom[2] > 200 && bottom[0] < 60, `blue at the bottom, not ${bottom}`);
  },

  async 'colour: an ICC profile and a PNG gamma are applied when the image is redrawn, PNG primaries where the engine reads them'(page, { files, engine, keep }) {
    await intake({ page }, [files.profiled, files.gamma, files.primaries]);
    await fillSettings(page, { units: 'pixels', a: '32' });
    const archive = await exported(page, 3);
    // Pure red under a profile that swaps red and green is sRGB green.
    const path = keep(archive);
    const profiled = pixel(unzipped(path, 'profiled.jpg'), 16, 16);
    assert.ok(profiled[1] > 240 && profiled[0] + profiled[2] < 15, `green, not ${profiled}`);
    // Grey 128 at gamma 1/2.75 is linear 0.1503, which sRGB writes as 108; an engine that ignored gAMA would keep 128.
    const grey = pixel(unzipped(path, 'gamma.png'), 16, 16);
    assert.ok(grey.every((value) => Math.abs(value - 108) <= 3), `grey 108, not ${grey}`);
    const [red, green, blue] = pixel(unzipped(path, 'primaries.png'), 16, 16);
    const seen = differences.pngChromaticities[engine] ? green : red;
    assert.ok(seen > 240 && red + green + blue - seen < 15, `${differences.pngChromaticities[engine] ? 'green' : 'red'}, not ${[red, green, blue]}`);
  },

  async 'while an intake or an export runs, the sections are locked, the help still opens, and the status says what runs'(page, { files }) {
    let release = await holdDecoding(page);
    await page.setInputFiles('#files', [files.photo]);
    await waitFor('the reading status', async () => (await state(page)).status === '正在读取第 1 张图片…');
    const reading = await state(page);
    assert.deepEqual(reading.enabled, []);
    await page.click('#help');
    assert.equal((await state(page)).dialogOpen, true);
    await page.click('#close');
    assert.equal((await state(page)).dialogOpen, false);
    let before = await cycles(page);
    await release();
    await controlsBack(page, before);
    const ready = await state(page);
    assert.deepEqual([ready.rows, ready.status, ready.run.disabled], [['photo.JPEG'], '', false]);

    release = await holdDecoding(page);
    before = await cycles(page);
    await page.click('#run');
    await waitFor('the scaling status', async () => (await state(page)).status === '正在缩放 1 / 1');
    assert.deepEqual((await state(page)).enabled, []);
    await release();
    await controlsBack(page, before);
    assert.equal((await state(page)).status, success(1));
    await page.download();
  },
};

/** Stands for "outside": the page's policy must keep every request from reaching it. */
// One flow a format: the photo cut at each point gets its line and never a
// row, and the whole one exports in print units as the same picture.
for (const format of photoFormats) {
  flows[`a ${format} cut short is refused at every cut point; whole, it exports as itself`] = async (page, { damaged }) => {
    const { whole, source, cuts } = damaged[format];
    await intake({ page }, [whole, ...Object.values(cuts)]);
    const after = await state(page);
    assert.deepEqual(after.rows, [basename(whole)]);
    assert.deepEqual(after.errors, [...Object.values(cuts).map((path) => `${basename(path)} · ${reasons.read}`), closing(4)]);
    await fillSettings(page, { units: 'print', a: '10', dpi: '300' });
    const download = await exported(page);
    // 480 × 360 at 10 cm on the long side and 300 DPI
    assert.equal(identify(download.bytes, '%w %h %x %y'), '1181 886 300 300');
    assertAlike(download.bytes, source, format);
  };
}

export async function outsideServer() {
  const hits = [];
  const server = createServer((request, response) => {
    hits.push(request.url);
    response.setHeader('Access-Control-Allow-Origin', '*');
    response.end('x');
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    hits,
    close: () => new Promise((done) => { server.closeAllConnections(); server.close(done); }),
  };
}

/**
 * Runs every flow in one engine, each on a freshly loaded document, as
 * subtests of one test: an engine that cannot start fails that test once,
 * with one line that says why.
 */
export function runFlows(engine) {
  // Bounded, so a hang in a driver fails the run instead of holding it.
  test(`the user flows in ${engine}`, { timeout: 10 * 60000 }, async (t) => {
    const outside = await outsideServer();
    const fixtures = makeFixtures();
    const context = { engine, ...fixtures, origin: outside.origin, hits: outside.hits };
    let browser;
    try {
      browser = await startBrowser(engine);
      t.diagnostic(browser.version);
      for (const [name, flow] of Object.entries(flows)) {
        await t.test(name, async () => {
          const page = await browser.open();
          try {
            await flow(page, context);
            assert.deepEqual((await watched(page)).faults, [], 'no uncaught error in the page');
          } finally {
            await page.close();
          }
        });
      }
    } finally {
      await browser?.close();
      fixtures.remove();
      await outside.close();
    }
  });
}
