// The user flows that every browser engine must carry, written once against
// the adapter in tests/support/browsers.mjs. What an engine does differently
// stands in `differences`, found by these flows; docs/engines.md says why
// each is right.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { startBrowser } from '../support/browsers.mjs';
import { waitFor } from '../support/screen.mjs';
import { holdDecoding, recordStatus, snapshot } from '../support/page.mjs';
import { closing, reasons, settingsMessages, success } from '../support/texts.mjs';
import { identify, unzipped, zipinfo, zipNames } from '../support/tools.mjs';
import { makeFixtures } from './fixtures.mjs';

const differences = {
  // Does the canvas encode image/webp? Without it the page must say `encode`.
  webpEncoder: { chromium: true, firefox: true, webkit: false },
  // Which files the decoder reads (the file gets its row) and which it
  // refuses (its line). `detail` is the row at the default 20 cm by long side
  // and 300 DPI, from the size the file states; `target` the output at 1 cm.
  decoders: [
    { name: 'cut.jpg', what: 'a JPEG cut off halfway', readBy: ['firefox', 'webkit'],
      detail: '256 × 192 → 2362 × 1772 像素 · 20 × 15 厘米', target: '118 89 JPEG' },
    { name: 'cut.png', what: 'a PNG cut off halfway through its image data', readBy: ['firefox', 'webkit'],
      detail: '64 × 64 → 2362 × 2362 像素 · 20 × 20 厘米', target: '118 118 PNG' },
    { name: 'ljt__testimgari.jpg', what: 'a JPEG in arithmetic coding', readBy: ['chromium', 'webkit'],
      detail: '227 × 149 → 2362 × 1550 像素 · 20 × 13.12 厘米', target: '118 77 JPEG' },
    { name: 'pil__ultrahdr.jpg', what: 'an Ultra HDR JPEG (a gain map after the image)', readBy: ['firefox', 'webkit'],
      detail: '1512 × 2688 → 1329 × 2362 像素 · 11.25 × 20 厘米', target: '66 118 JPEG' },
    { name: 'pil__broken_data_stream.png', what: 'a PNG whose image data is damaged', readBy: ['webkit'],
      detail: '128 × 128 → 2362 × 2362 像素 · 20 × 20 厘米', target: '118 118 PNG' },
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
async function state(page) {
  const seen = await snapshot(page);
  const { written, shown } = await page.evaluate(() => {
    const errors = document.getElementById('errors');
    const range = document.createRange();
    range.selectNodeContents(errors);
    const tops = new Set([...range.getClientRects()].filter((box) => box.width > 0).map((box) => Math.round(box.top)));
    return { written: errors.textContent.split('\n').filter(Boolean), shown: tops.size };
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

const watched = (page) => page.evaluate(() => ({
  faults: window.__watch.faults.slice(),
  cycles: window.__watch.cycles,
  offered: window.__watch.created.length + window.__watch.saves.length,
}));

/** Waits until the controls have come back once more than `cycles` times. */
const controlsBack = (page, cycles) => waitFor('the controls to come back', async () => (await watched(page)).cycles > cycles, 60000);

/** One intake through the file input, awaited to its end. */
async function intake(page, paths) {
  const { cycles } = await watched(page);
  await page.setFiles(paths);
  await controlsBack(page, cycles);
  return state(page);
}

/** One export by the run button, awaited to its end (the download may trail). */
async function exportOnce(page) {
  const { cycles } = await watched(page);
  await page.click('#run');
  await controlsBack(page, cycles);
  return state(page);
}

/** The download of an export that must succeed with `count` images. */
async function exported(page, count = 1) {
  assert.equal((await exportOnce(page)).status, success(count));
  return page.download();
}

async function printUnits(page, { cm, dpi, mode = 'long' }) {
  await page.click('#printMode');
  await page.choose('#mode', mode);
  await page.fill('#a', cm);
  await page.fill('#dpi', dpi);
}

async function pixelUnits(page, { side, mode = 'long' }) {
  await page.click('#pixelMode');
  await page.choose('#mode', mode);
  await page.fill('#a', side);
}

/** One pixel of an image as [r, g, b], 8 bits each. */
const pixel = (bytes, x, y) => [...execFileSync('convert', ['-', '-crop', `1x1+${x}+${y}`, '-depth', '8', 'rgb:-'], { input: bytes })];

// JFIF APP0 at 100 DPI and the pHYs chunk at 300 DPI, as the formats lay them out.
const jfif100 = Buffer.from('ffe000104a46494600010101006400640000', 'hex');
const phys300 = Buffer.from('0000000970485973' + '00002e23' + '00002e23' + '01' + '78a53f76', 'hex');

// ---- The flows --------------------------------------------------------------

const flows = {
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
    const after = await intake(page, [files.photo, files.scan, files.still, files.movingPng, files.movingWebp,
      files.broken, files.notes, files.disguised]);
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
    const after = await intake(page, [files.trip]);
    assert.deepEqual(after.rows, ['trip/day 1/beach.jpg', '旅行/海边.png', 'gbk/照片.png', '无标志/图.png']);
    assert.deepEqual(after.errors, [`readme.txt · ${reasons.format}`, closing(1)]);
    assert.deepEqual(after.run, { text: '缩放并下载 ZIP', disabled: false });
  },

  async 'a removal and a clear by keyboard leave the focus on a row, else on adding files'(page, { files }) {
    await intake(page, [files.photo, files.scan, files.still]);
    await page.evaluate(() => document.getElementById('drop').focus());
    await page.press('Tab');
    await page.press('Tab');
    assert.equal(await focused(page), '移除 scan.png');
    const removals = [
      [['photo.JPEG', 'still.webp'], '移除 still.webp', 'the next row'],
      [['photo.JPEG'], '移除 photo.JPEG', 'the row before'],
      [[], 'drop', 'adding files'],
    ];
    for (const [rows, focus, what] of removals) {
      await page.press('Enter');
      assert.deepEqual([(await state(page)).rows, await focused(page)], [rows, focus], what);
    }
    await intake(page, [files.photo, files.scan]);
    await page.evaluate(() => document.getElementById('drop').focus());
    await page.press('Shift+Tab');
    assert.equal(await focused(page), 'clear');
    await page.press('Enter');
    assert.deepEqual([(await state(page)).rows, await focused(page)], [[], 'drop']);
  },

  async 'the settings panel in both units and every mode, with a message for each bad value'(page, { files }) {
    await intake(page, [files.scan]);
    const steps = [
      ['at load', async () => {}, '长边 2362 像素 · 保持原比例', '400 × 300 → 2362 × 1772 像素 · 20 × 15 厘米'],
      ['by width, 10 cm', async () => { await page.choose('#mode', 'width'); await page.fill('#a', '10'); },
        '宽度 1181 像素 · 保持原比例', '400 × 300 → 1181 × 886 像素 · 10 × 7.5 厘米'],
      ['by height', () => page.choose('#mode', 'height'), '高度 1181 像素 · 保持原比例', '400 × 300 → 1575 × 1181 像素 · 13.34 × 10 厘米'],
      ['within 10 × 5 cm', async () => { await page.choose('#mode', 'box'); await page.fill('#b', '5'); },
        '最大 1181 × 591 像素 · 保持原比例', '400 × 300 → 788 × 591 像素 · 6.67 × 5 厘米'],
      ['no DPI', () => page.fill('#dpi', ''), settingsMessages.dpi],
      ['a fractional DPI', () => page.fill('#dpi', '300.5'), settingsMessages.dpi],
      ['101.61 cm at 300 DPI', async () => { await page.fill('#dpi', '300'); await page.fill('#a', '101.61'); },
        settingsMessages.side],
      ['back to the long side, 20 cm', async () => { await page.choose('#mode', 'long'); await page.fill('#a', '20'); },
        '长边 2362 像素 · 保持原比例', '400 × 300 → 2362 × 1772 像素 · 20 × 15 厘米'],
      ['pixel units', () => page.click('#pixelMode'), '长边 2400 像素 · 保持原比例', '400 × 300 → 2400 × 1800 像素'],
      ['12001 pixels', () => page.fill('#a', '12001'), settingsMessages.side],
      ['100.5 pixels', () => page.fill('#a', '100.5'), settingsMessages.side],
      ['by width, 200', async () => { await page.choose('#mode', 'width'); await page.fill('#a', '200'); },
        '宽度 200 像素 · 保持原比例', '400 × 300 → 200 × 150 像素'],
      ['by height, 600', async () => { await page.choose('#mode', 'height'); await page.fill('#a', '600'); },
        '高度 600 像素 · 保持原比例', '400 × 300 → 800 × 600 像素'],
      ['within 12000 × 12000', async () => { await page.choose('#mode', 'box'); await page.fill('#a', '12000'); await page.fill('#b', '12000'); },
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
    await intake(page, [files.photo]);
    await pixelUnits(page, { side: '400' });
    const same = await exported(page);
    assert.equal(same.name, 'photo.JPEG');
    assert.deepEqual(same.bytes, photo);

    await printUnits(page, { cm: '2.54', dpi: '100' });
    const stamped = await exported(page);
    assert.equal(stamped.name, 'photo.JPEG');
    assert.equal(identify(stamped.bytes, '%w %h %m %x %y'), '100 75 JPEG 100 100');
    assert.deepEqual(stamped.bytes.subarray(2, 20), jfif100);
    // Stamping keeps every other segment of the encoder, its profile among them.
    assert.equal(stamped.bytes.includes('ICC_PROFILE\0'), differences.jpegProfile[engine]);

    // The picker declares image/png for a .PNG name, so the untouched file is saved as .png.
    await page.click('#clear');
    await intake(page, [files.shout]);
    await pixelUnits(page, { side: '40' });
    const shout = await exported(page);
    assert.equal(shout.name, 'SHOT.png');
    assert.equal(identify(shout.bytes, '%w %h %m'), '40 40 PNG');
  },

  async 'print units write a PNG with one pHYs and turn a WebP into a PNG'(page, { files }) {
    await intake(page, [files.scan]);
    await printUnits(page, { cm: '2.54', dpi: '300' });
    const png = await exported(page);
    assert.equal(png.name, 'scan.png');
    assert.equal(identify(png.bytes, '%w %h %m %x %y'), '300 225 PNG 300 300');
    assert.deepEqual(png.bytes.subarray(33, 54), phys300);
    assert.equal(png.bytes.indexOf('pHYs', 54), -1, 'one pHYs chunk');

    await page.click('#clear');
    await intake(page, [files.still]);
    await printUnits(page, { cm: '2.54', dpi: '300' });
    const fromWebp = await exported(page);
    assert.equal(fromWebp.name, 'still.png');
    assert.equal(identify(fromWebp.bytes, '%w %h %m %x %y'), '225 300 PNG 300 300');
  },

  async 'a WebP in pixel units stays WebP, or fails with the encode text where the canvas cannot write it'(page, { files, engine }) {
    await intake(page, [files.still]);
    await pixelUnits(page, { side: '100' });
    const after = await exportOnce(page);
    if (differences.webpEncoder[engine]) {
      assert.equal(after.status, success(1));
      const webp = await page.download();
      assert.equal(webp.name, 'still.webp');
      assert.equal(identify(webp.bytes, '%w %h %m'), '75 100 WEBP');
    } else {
      assert.equal(after.status, reasons.encode);
      assert.equal((await watched(page)).offered, 0, 'nothing was offered for download');
    }
    assert.deepEqual(after.rows, ['still.webp']);
    assert.equal(after.run.disabled, false);
  },

  async 'a batch downloads as one stored archive with its folders, unique names and 300 DPI throughout'(page, { files, keep }) {
    const statuses = await recordStatus(page);
    await intake(page, [files.batch, files.shotA, files.shotB]);
    await printUnits(page, { cm: '1', dpi: '300' });
    const after = await exportOnce(page);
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
    const after = await intake(page, [files.cutJpeg, files.cutPng, files.arithmetic, files.ultraHdr, files.brokenStream]);
    const read = differences.decoders.filter(({ readBy }) => readBy.includes(engine));
    const refused = differences.decoders.filter(({ readBy }) => !readBy.includes(engine));
    assert.deepEqual(after.rows, read.map(({ name }) => name));
    assert.deepEqual(after.details, read.map(({ detail }) => detail));
    assert.deepEqual(after.errors, refused.length ? [...refused.map(({ name }) => `${name} · ${reasons.read}`), closing(refused.length)] : []);
    await printUnits(page, { cm: '1', dpi: '300' });
    const download = await exported(page, read.length);
    const archive = read.length > 1 && keep(download);
    const output = (name) => (archive ? unzipped(archive, name) : download.bytes);
    for (const { name, what, target } of read) assert.equal(identify(output(name), '%w %h %m %x %y'), `${target} 300 300`, what);
  },

  async 'EXIF orientation is applied at decode, alike at intake and export'(page, { files }) {
    // Stored 40 × 20, red on the left and blue on the right, tagged to be turned clockwise.
    const after = await intake(page, [files.turned]);
    assert.deepEqual(after.details, ['20 × 40 → 1181 × 2362 像素 · 10 × 20 厘米']);
    await pixelUnits(page, { side: '80' });
    const turned = await exported(page);
    assert.equal(identify(turned.bytes, '%w %h'), '40 80');
    const [top, bottom] = [pixel(turned.bytes, 20, 10), pixel(turned.bytes, 20, 70)];
    assert.ok(top[0] > 200 && top[2] < 60, `red at the top, not ${top}`);
    assert.ok(bottom[2] > 200 && bottom[0] < 60, `blue at the bottom, not ${bottom}`);
  },

  async 'colour: an ICC profile and a PNG gamma are applied when the image is redrawn, PNG primaries where the engine reads them'(page, { files, engine, keep }) {
    await intake(page, [files.profiled, files.gamma, files.primaries]);
    await pixelUnits(page, { side: '32' });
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
    await page.setFiles([files.photo]);
    await waitFor('the reading status', async () => (await state(page)).status === '正在读取第 1 张图片…');
    const reading = await state(page);
    assert.deepEqual(reading.enabled, []);
    await page.click('#help');
    assert.equal((await state(page)).dialogOpen, true);
    await page.click('#close');
    assert.equal((await state(page)).dialogOpen, false);
    let { cycles } = await watched(page);
    await release();
    await controlsBack(page, cycles);
    const ready = await state(page);
    assert.deepEqual([ready.rows, ready.status, ready.run.disabled], [['photo.JPEG'], '', false]);

    release = await holdDecoding(page);
    ({ cycles } = await watched(page));
    await page.click('#run');
    await waitFor('the scaling status', async () => (await state(page)).status === '正在缩放 1 / 1');
    assert.deepEqual((await state(page)).enabled, []);
    await release();
    await controlsBack(page, cycles);
    assert.equal((await state(page)).status, success(1));
    await page.download();
  },
};

/** Stands for "outside": the page's policy must keep every request from reaching it. */
async function outsideServer() {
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
