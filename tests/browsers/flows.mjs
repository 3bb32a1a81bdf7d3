// The user flows that every browser engine must carry, written once against
// the adapter in tests/support/browsers.mjs. What an engine does differently
// stands in `differences`, found by these flows; docs/engines.md says why
// each is right.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { startBrowser, until } from '../support/browsers.mjs';
import { join } from 'node:path';
import { reason, closing, identify, zipNames, zipinfo } from '../support/controller.mjs';
import { makeFixtures } from './fixtures.mjs';

const differences = {
  // Does the canvas encode image/webp? Without it the page must say `encode`.
  webpEncoder: { chromium: true, firefox: true, webkit: false },
  // Does the decoder give the part of a cut-off JPEG or PNG that is there, or refuse it?
  decodesTruncated: { chromium: false, firefox: true, webkit: true },
  // Does the decoder convert a PNG through the primaries of its cHRM chunk?
  pngChromaticities: { chromium: true, firefox: true, webkit: false },
  // Does the JPEG encoder write an sRGB profile (APP2 ICC_PROFILE) of its own?
  jpegProfile: { chromium: true, firefox: false, webkit: true },
};

const success = (count) => `已生成 ${count} 张图片，请查看下载文件夹或保存提示。`;

// ---- Reading the page -----------------------------------------------------

/** What a user sees, read from the document. */
const state = (page) => page.evaluate(() => {
  const $ = (id) => document.getElementById(id);
  const controls = [...document.querySelectorAll('section button, section input, section select')];
  return {
    rows: [...document.querySelectorAll('#list .file span')].map((span) => span.textContent),
    details: [...document.querySelectorAll('#list .file small')].map((small) => small.textContent),
    thumbs: [...document.querySelectorAll('#list .file img')].map((img) => img.getAttribute('src').slice(0, 22)),
    errors: $('errors').textContent.split('\n').filter(Boolean),
    status: $('status').textContent,
    count: $('count').textContent,
    summary: $('summary').textContent,
    run: { text: $('run').textContent, disabled: $('run').disabled },
    enabled: controls.filter((control) => !control.disabled).map((control) => control.id || control.textContent),
    fields: { a: $('a').value, b: $('b').value, dpi: $('dpi').value },
    side: $('side').textContent,
    units: [...document.querySelectorAll('.unit')].map((unit) => unit.textContent),
    hidden: { second: $('second').hidden, resolution: $('resolution').hidden, clear: $('clear').hidden },
    dialogOpen: document.querySelector('dialog').open,
  };
});

const watched = (page) => page.evaluate(() => ({
  faults: window.__watch.faults.slice(),
  cycles: window.__watch.cycles,
  statuses: window.__watch.statuses.slice(),
  blobs: window.__watch.blobs.length,
  links: window.__watch.links.slice(),
}));

/** Waits until the controls have come back once more than `cycles` times. */
const controlsBack = (page, cycles) => until(async () => (await watched(page)).cycles > cycles, 'the controls to come back');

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

/** Holds the decoder from now on; the returned function lets it go. */
async function holdDecoding(page) {
  await page.evaluate(() => {
    const decode = window.createImageBitmap;
    let release;
    const held = new Promise((resolve) => { release = resolve; });
    window.__release = () => { window.createImageBitmap = decode; release(); };
    window.createImageBitmap = async function (...args) {
      await held;
      return decode.apply(this, args);
    };
  });
  return () => page.evaluate(() => window.__release());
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

// ---- Reading the download -------------------------------------------------

/** Unpacks an archive beside it; the folder that holds its entries. */
function unpack(path) {
  const folder = `${path}.d`;
  execFileSync('unzip', ['-q', '-d', folder, path]);
  return folder;
}

/** One pixel as [r, g, b], 8 bits each. */
const pixel = (path, x, y) => [...execFileSync('convert', [path, '-crop', `1x1+${x}+${y}`, '-depth', '8', 'rgb:-'])];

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
      `moving.png · ${reason.animation}`,
      `moving.webp · ${reason.animation}`,
      `broken.png · ${reason.read}`,
      `notes.txt · ${reason.format}`,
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
    assert.deepEqual(after.errors, [`readme.txt · ${reason.format}`, closing(1)]);
    assert.deepEqual(after.run, { text: '缩放并下载 ZIP', disabled: false });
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
      ['no DPI', () => page.fill('#dpi', ''), '请输入 1 至 2400 的整数 DPI'],
      ['a fractional DPI', () => page.fill('#dpi', '300.5'), '请输入 1 至 2400 的整数 DPI'],
      ['101.61 cm at 300 DPI', async () => { await page.fill('#dpi', '300'); await page.fill('#a', '101.61'); },
        '每边需换算为 1 至 12,000 的整数像素'],
      ['back to the long side, 20 cm', async () => { await page.choose('#mode', 'long'); await page.fill('#a', '20'); },
        '长边 2362 像素 · 保持原比例', '400 × 300 → 2362 × 1772 像素 · 20 × 15 厘米'],
      ['pixel units', () => page.click('#pixelMode'), '长边 2400 像素 · 保持原比例', '400 × 300 → 2400 × 1800 像素'],
      ['12001 pixels', () => page.fill('#a', '12001'), '每边需换算为 1 至 12,000 的整数像素'],
      ['100.5 pixels', () => page.fill('#a', '100.5'), '每边需换算为 1 至 12,000 的整数像素'],
      ['by width, 200', async () => { await page.choose('#mode', 'width'); await page.fill('#a', '200'); },
        '宽度 200 像素 · 保持原比例', '400 × 300 → 200 × 150 像素'],
      ['by height, 600', async () => { await page.choose('#mode', 'height'); await page.fill('#a', '600'); },
        '高度 600 像素 · 保持原比例', '400 × 300 → 800 × 600 像素'],
      ['within 12000 × 12000', async () => { await page.choose('#mode', 'box'); await page.fill('#a', '12000'); await page.fill('#b', '12000'); },
        '部分图片超出输出上限，请调小尺寸或 DPI', '400 × 300 → 尺寸无效'],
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

  async 'one picked image downloads under its own name: its own bytes unchanged, or resized and stamped'(page, { files, photo, engine, keep }) {
    await intake(page, [files.photo]);
    await pixelUnits(page, { side: '400' });
    const same = await exported(page);
    assert.equal(same.name, 'photo.JPEG');
    assert.deepEqual(same.bytes, photo);

    await printUnits(page, { cm: '2.54', dpi: '100' });
    const stamped = await exported(page);
    assert.equal(stamped.name, 'photo.JPEG');
    assert.equal(identify(keep(stamped), '%w %h %m %x %y'), '100 75 JPEG 100 100');
    assert.deepEqual(stamped.bytes.subarray(2, 20), jfif100);
    // Stamping keeps every other segment of the encoder, its profile among them.
    assert.equal(stamped.bytes.includes('ICC_PROFILE\0'), differences.jpegProfile[engine]);

    // The picker declares image/png for a .PNG name, so the untouched file is saved as .png.
    await page.click('#clear');
    await intake(page, [files.shout]);
    await pixelUnits(page, { side: '40' });
    const shout = await exported(page);
    assert.equal(shout.name, 'SHOT.png');
    assert.equal(identify(keep(shout), '%w %h %m'), '40 40 PNG');
  },

  async 'print units write a PNG with one pHYs and turn a WebP into a PNG'(page, { files, keep }) {
    await intake(page, [files.scan]);
    await printUnits(page, { cm: '2.54', dpi: '300' });
    const png = await exported(page);
    assert.equal(png.name, 'scan.png');
    assert.equal(identify(keep(png), '%w %h %m %x %y'), '300 225 PNG 300 300');
    assert.deepEqual(png.bytes.subarray(33, 54), phys300);
    assert.equal(png.bytes.indexOf('pHYs', 54), -1, 'one pHYs chunk');

    await page.click('#clear');
    await intake(page, [files.still]);
    await printUnits(page, { cm: '2.54', dpi: '300' });
    const fromWebp = await exported(page);
    assert.equal(fromWebp.name, 'still.png');
    assert.equal(identify(keep(fromWebp), '%w %h %m %x %y'), '225 300 PNG 300 300');
  },

  async 'a WebP in pixel units stays WebP, or fails with the encode text where the canvas cannot write it'(page, { files, engine, keep }) {
    await intake(page, [files.still]);
    await pixelUnits(page, { side: '100' });
    const after = await exportOnce(page);
    if (differences.webpEncoder[engine]) {
      assert.equal(after.status, success(1));
      const webp = await page.download();
      assert.equal(webp.name, 'still.webp');
      assert.equal(identify(keep(webp), '%w %h %m'), '75 100 WEBP');
    } else {
      assert.equal(after.status, reason.encode);
      const { blobs, links } = await watched(page);
      assert.deepEqual([blobs, links], [0, []], 'nothing was offered for download');
    }
    assert.deepEqual(after.rows, ['still.webp']);
    assert.equal(after.run.disabled, false);
  },

  async 'a batch downloads as one stored archive with its folders, unique names and 300 DPI throughout'(page, { files, keep }) {
    await intake(page, [files.batch, files.shotA, files.shotB]);
    await printUnits(page, { cm: '1', dpi: '300' });
    const { statuses: before } = await watched(page);
    const after = await exportOnce(page);
    assert.equal(after.status, success(4));
    const { statuses } = await watched(page);
    assert.deepEqual(statuses.slice(before.length), ['正在缩放 1 / 4', '正在缩放 2 / 4', '正在缩放 3 / 4', '正在缩放 4 / 4', '正在打包…', success(4)]);
    const archive = await page.download();
    assert.equal(archive.name, '栎盏-4张.zip');
    const path = keep(archive);
    assert.deepEqual(zipNames(path),
      ['trip/', 'trip/day 1/', 'trip/day 1/beach.jpg', 'shot.png', 'shot (2).png', 'shot (3).png']);
    const methods = zipinfo(path).split('\n').filter((line) => /^[-d]/.test(line)).map((line) => line.split(/\s+/)[5]);
    assert.deepEqual(methods, Array(6).fill('stor'));
    // 1 cm at 300 DPI is 118 pixels: 60 × 40 → 118 × 79, 40 × 40 → 118 × 118.
    const entries = unpack(path);
    assert.equal(identify(join(entries, 'trip/day 1/beach.jpg'), '%w %h %m %x %y'), '118 79 JPEG 300 300');
    for (const name of ['shot.png', 'shot (2).png', 'shot (3).png']) {
      assert.equal(identify(join(entries, name), '%w %h %m %x %y'), '118 118 PNG 300 300', name);
    }
  },

  async 'a cut-off JPEG and PNG get their rows where the engine decodes what is there, their lines where it refuses'(page, { files, engine, keep }) {
    const after = await intake(page, [files.cutJpeg, files.cutPng]);
    if (!differences.decodesTruncated[engine]) {
      assert.deepEqual(after.rows, []);
      assert.deepEqual(after.errors, [`cut.jpg · ${reason.read}`, `cut.png · ${reason.read}`, closing(2)]);
      return;
    }
    assert.deepEqual(after.details, ['256 × 192 → 2362 × 1772 像素 · 20 × 15 厘米', '64 × 64 → 2362 × 2362 像素 · 20 × 20 厘米']);
    assert.deepEqual(after.errors, []);
    await printUnits(page, { cm: '1', dpi: '300' });
    const archive = await exported(page, 2);
    const entries = unpack(keep(archive));
    assert.equal(identify(join(entries, 'cut.jpg'), '%w %h %m %x %y'), '118 89 JPEG 300 300');
    assert.equal(identify(join(entries, 'cut.png'), '%w %h %m %x %y'), '118 118 PNG 300 300');
  },

  async 'EXIF orientation is applied at decode, alike at intake and export'(page, { files, keep }) {
    // Stored 40 × 20, red on the left and blue on the right, tagged to be turned clockwise.
    const after = await intake(page, [files.turned]);
    assert.deepEqual(after.details, ['20 × 40 → 1181 × 2362 像素 · 10 × 20 厘米']);
    await pixelUnits(page, { side: '80' });
    const turned = await exported(page);
    const path = keep(turned);
    assert.equal(identify(path, '%w %h'), '40 80');
    const [top, bottom] = [pixel(path, 20, 10), pixel(path, 20, 70)];
    assert.ok(top[0] > 200 && top[2] < 60, `red at the top, not ${top}`);
    assert.ok(bottom[2] > 200 && bottom[0] < 60, `blue at the bottom, not ${bottom}`);
  },

  async 'colour: an ICC profile and a PNG gamma are applied when the image is redrawn, PNG primaries where the engine reads them'(page, { files, engine, keep }) {
    await intake(page, [files.profiled, files.gamma, files.primaries]);
    await pixelUnits(page, { side: '32' });
    const archive = await exported(page, 3);
    // Pure red under a profile that swaps red and green is sRGB green.
    const entries = unpack(keep(archive));
    const profiled = pixel(join(entries, 'profiled.jpg'), 16, 16);
    assert.ok(profiled[1] > 240 && profiled[0] + profiled[2] < 15, `green, not ${profiled}`);
    // Grey 128 at gamma 1/2.75 is linear 0.1503, which sRGB writes as 108; an engine that ignored gAMA would keep 128.
    const grey = pixel(join(entries, 'gamma.png'), 16, 16);
    assert.ok(grey.every((value) => Math.abs(value - 108) <= 3), `grey 108, not ${grey}`);
    const [red, green, blue] = pixel(join(entries, 'primaries.png'), 16, 16);
    const seen = differences.pngChromaticities[engine] ? green : red;
    assert.ok(seen > 240 && red + green + blue - seen < 15, `${differences.pngChromaticities[engine] ? 'green' : 'red'}, not ${[red, green, blue]}`);
  },

  async 'while an intake or an export runs, the sections are locked, the help still opens, and the status says what runs'(page, { files }) {
    let release = await holdDecoding(page);
    await page.setFiles([files.photo]);
    await until(async () => (await state(page)).status === '正在读取第 1 张图片…', 'the reading status');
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
    await until(async () => (await state(page)).status === '正在缩放 1 / 1', 'the scaling status');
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
