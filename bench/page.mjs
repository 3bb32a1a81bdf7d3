// One run of a scenario in headless Chromium, on the product as a user
// drives it or on the floor page: intake, then export, with in-page time
// marks and the renderer's memory around the export.
import { readFileSync, writeFileSync, mkdirSync, statSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { openPage } from '../tests/support/page.mjs';
import { root } from '../tests/support/paths.mjs';
import { collectGarbage, jsHeap, processes, rendererOf, residency, sampler } from './memory.mjs';

const floorPath = join(root, 'build/bench/floor.html');
const minutes = 60000;
// Enough to see the main thread's tasks, the scheduler's idle periods and
// the canvas encoder's tasks.
const traceCategories = ['toplevel', 'blink', 'blink.canvas', 'renderer.scheduler', 'v8', 'cc', 'gpu',
  'disabled-by-default-devtools.timeline'];

/** The floor page with JSZip inlined, as the product's build inlines it. */
export function buildFloor() {
  const jszip = readFileSync(join(root, 'node_modules/jszip/dist/jszip.min.js'), 'utf8');
  const html = readFileSync(join(root, 'bench/floor.html'), 'utf8')
    .replace('<!-- @jszip -->', () => `<script>\n${jszip}\n</script>`);
  mkdirSync(join(root, 'build/bench'), { recursive: true });
  writeFileSync(floorPath, html);
}

// Installed into the product before the files are set: stamps the moments
// a user sees (status line texts, the list filling, the download's click).
export function instrument() {
  const marks = [];
  window.benchMarks = marks;
  const mark = (label) => marks.push({ label, t: performance.now() });
  addEventListener('change', (event) => { if (event.target.id === 'files') mark('intake'); }, true);
  addEventListener('click', (event) => {
    if (event.target.closest?.('a[download]')) mark('download');
    else if (event.target.closest?.('#run')) mark('export');
  }, true);
  const status = document.getElementById('status');
  new MutationObserver(() => mark(`status:${status.textContent}`))
    .observe(status, { childList: true, characterData: true, subtree: true });
  const list = document.getElementById('list');
  new MutationObserver(() => mark(`list:${list.querySelectorAll('.file').length}`))
    .observe(list, { childList: true, subtree: true });
}

// Installed into both pages: wall time spent in Chromium's own image work,
// summed per kind, so what is left of a step is the page's own.
function meterChromium() {
  // longestEncode: one toBlob from call to callback, so a wait for
  // Chromium's one-second idle fallback shows in it.
  const costs = { decode: 0, draw: 0, encode: 0, thumbnail: 0, read: 0, longestEncode: 0 };
  window.benchCosts = costs;
  const timed = (owner, name, kind) => {
    const original = owner[name];
    owner[name] = function (...args) {
      const start = performance.now();
      const result = original.apply(this, args);
      if (result instanceof Promise) return result.finally(() => { costs[kind] += performance.now() - start; });
      costs[kind] += performance.now() - start;
      return result;
    };
  };
  timed(window, 'createImageBitmap', 'decode');
  timed(CanvasRenderingContext2D.prototype, 'drawImage', 'draw');
  timed(HTMLCanvasElement.prototype, 'toDataURL', 'thumbnail');
  timed(Blob.prototype, 'arrayBuffer', 'read');
  const toBlob = HTMLCanvasElement.prototype.toBlob;
  HTMLCanvasElement.prototype.toBlob = function (callback, ...args) {
    const start = performance.now();
    return toBlob.call(this, (blob) => {
      const ms = performance.now() - start;
      costs.encode += ms;
      costs.longestEncode = Math.max(costs.longestEncode, ms);
      callback(blob);
    }, ...args);
  };
}

/** The costs so far, and a fresh start. */
async function takeCosts(page) {
  return page.evaluate(() => {
    const taken = { ...window.benchCosts };
    for (const key of Object.keys(window.benchCosts)) window.benchCosts[key] = 0;
    return taken;
  });
}

const at = (marks, label) => marks.find((m) => m.label === label)?.t;

/** Per-image durations: from each `starts` mark to the next, the last to `end`. */
function steps(marks, starts, end) {
  const times = marks.filter((m) => starts(m.label)).map((m) => m.t);
  const seen = times.filter((t, i) => i === 0 || t !== times[i - 1]);
  return seen.map((t, i) => (seen[i + 1] ?? end) - t);
}

async function memoryNow(session, pid) {
  return { rss: residency(pid).rss, heap: await jsHeap(session) };
}

/**
 * Runs the export while sampling memory; `start` clicks or calls, `done`
 * waits for the end. The baseline is taken after a collection, so the
 * intake's garbage does not count against the export.
 */
async function measuredExport(page, session, pids, start) {
  await collectGarbage(session);
  const before = await memoryNow(session, pids.renderer);
  const stop = sampler(pids);
  const downloading = page.waitForEvent('download', { timeout: 20 * minutes });
  await start();
  const download = await downloading;
  const file = await download.path();
  const peaks = stop();
  const bytes = statSync(file).size;
  await download.delete();
  return { before, peaks, bytes };
}

async function afterExport(page, session, pid) {
  // What the export leaves behind once it has returned, and once V8 has
  // collected what it let go of.
  await page.waitForTimeout(500);
  const settled = await memoryNow(session, pid);
  await collectGarbage(session);
  await page.waitForTimeout(200);
  const collected = await memoryNow(session, pid);
  return { settled, collected };
}

async function pidsOf(browserSession, page) {
  const list = await processes(browserSession);
  return {
    renderer: await rendererOf(page, browserSession),
    browser: list.find((p) => p.type === 'browser').id,
    gpu: list.find((p) => p.type === 'GPU')?.id ?? 0,
  };
}

// BENCH_DOCUMENT names another build of the page, to set two builds side by side.
const openProduct = (browser) => openPage(browser, {
  watched: false, url: process.env.BENCH_DOCUMENT ? pathToFileURL(resolve(process.env.BENCH_DOCUMENT)).href : undefined,
});

/**
 * @param {import('playwright-core').Browser} browser
 * @param {{paths: string[], count: number, scenario: object, trace?: string}} run
 *   trace: where to write a Chromium trace of the export, for Perfetto
 */
export async function runProduct(browser, browserSession, { paths, count, scenario, trace }) {
  const { context, page, pageErrors: errors } = await openProduct(browser);
  try {
    const session = await context.newCDPSession(page);
    await session.send('Performance.enable');
    const pids = await pidsOf(browserSession, page);
    await page.evaluate(instrument);
    await page.evaluate(meterChromium);

    await page.setInputFiles('#files', paths);
    // The list is rebuilt once, when the intake ends.
    await page.waitForFunction(() => window.benchMarks.some((m) => m.label.startsWith('list:')),
      null, { timeout: 20 * minutes, polling: 100 });
    let marks = await page.evaluate(() => window.benchMarks);
    const listed = at(marks, `list:${count}`);
    if (listed === undefined) {
      const refused = await page.textContent('#errors');
      throw new Error(`the page listed ${marks.find((m) => m.label.startsWith('list:')).label.slice(5)} of ${count} images: ${refused}`);
    }
    const intake = {
      ms: listed - at(marks, 'intake'),
      images: steps(marks, (l) => l.startsWith('status:正在读取'), listed),
      costs: await takeCosts(page),
    };

    await page.click(scenario.printing ? '#printMode' : '#pixelMode');
    await page.selectOption('#mode', 'long');
    await page.fill('#a', String(scenario.a));
    if (scenario.printing) await page.fill('#dpi', String(scenario.dpi));
    await page.waitForSelector('#run:not([disabled])');
    await page.evaluate(() => { window.benchMarks.length = 0; });

    if (trace) await browser.startTracing(page, { path: trace, categories: traceCategories });
    const exported = await measuredExport(page, session, pids, () => page.click('#run'));
    await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('已生成'),
      null, { timeout: minutes });
    if (trace) await browser.stopTracing();
    const after = await afterExport(page, session, pids.renderer);
    marks = await page.evaluate(() => window.benchMarks);
    const packing = at(marks, 'status:正在打包…');
    const exportRun = {
      ms: at(marks, 'download') - at(marks, 'export'),
      packMs: at(marks, 'download') - packing,
      images: steps(marks, (l) => l.startsWith('status:正在缩放'), packing),
      costs: await takeCosts(page),
    };
    if (errors.length) throw new Error(`the page raised: ${errors.map(String).join('; ')}`);
    return { intake, export: exportRun, bytes: exported.bytes, memory: { ...exported, ...after } };
  } finally {
    await context.close();
  }
}

export async function runFloor(browser, browserSession, { paths, count, scenario, side }) {
  const context = await browser.newContext({ acceptDownloads: true });
  try {
    const page = await context.newPage();
    await page.goto(pathToFileURL(floorPath).href);
    const session = await context.newCDPSession(page);
    await session.send('Performance.enable');
    const pids = await pidsOf(browserSession, page);
    await page.evaluate(meterChromium);

    await page.setInputFiles('#files', paths);
    await page.waitForFunction(() => floor.marks.some((m) => m.label === 'done'), null,
      { timeout: 20 * minutes, polling: 100 });
    let marks = await page.evaluate(() => floor.marks.splice(0));
    const got = await page.evaluate(() => floor.items.length);
    if (got !== count) throw new Error(`the floor took ${got} images, not ${count}`);
    const intake = {
      ms: at(marks, 'done') - at(marks, 'intake'),
      images: steps(marks, (l) => l === 'image', at(marks, 'list')),
      costs: await takeCosts(page),
    };

    const settings = { printing: scenario.printing, side, dpi: scenario.dpi };
    await page.evaluate((s) => { floor.settings = s; }, settings);
    const exported = await measuredExport(page, session, pids, () => page.click('#run'));
    await page.waitForFunction(() => floor.sizes, null, { timeout: minutes });
    const sizes = await page.evaluate(() => floor.sizes);
    const after = await afterExport(page, session, pids.renderer);
    marks = await page.evaluate(() => floor.marks.splice(0));
    const exportRun = {
      ms: at(marks, 'done') - at(marks, 'export'),
      packMs: at(marks, 'done') - at(marks, 'pack'),
      images: steps(marks, (l) => l === 'image', at(marks, 'pack')),
      costs: await takeCosts(page),
    };
    return { intake, export: exportRun, bytes: exported.bytes, sizes, memory: { ...exported, ...after } };
  } finally {
    await context.close();
  }
}
