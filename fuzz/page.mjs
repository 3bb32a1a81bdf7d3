// Drives the built document as a user does (files on the input, clicks,
// downloads) and watches it from the side: uncaught errors, how many times
// the controls came back, which bitmaps, canvases and object URLs the page
// made and released, and the renderer's memory.
import { readFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';
import { documentUrl as builtUrl } from '../tests/support/chromium.mjs';

// CADRIX_DOCUMENT points the fuzzer at another build of the page.
const documentUrl = process.env.CADRIX_DOCUMENT ? pathToFileURL(process.env.CADRIX_DOCUMENT).href : builtUrl;

export const reasons = {
  format: '不支持此格式',
  animation: '不支持动图',
  size: '文件过大，请分批或减小尺寸',
  read: '读取失败，请检查文件是否损坏或加密',
};
const closingPattern = /已跳过 (\d+) 个文件或压缩包，下载仅包含列表中的图片。\s*$/;

// Runs in the page before its own scripts.
function watch() {
  const record = { faults: [], cycles: 0, bitmaps: [], canvases: [], created: [], revoked: [], requests: [] };
  Object.defineProperty(window, '__watch', { value: record });
  addEventListener('error', (e) => record.faults.push(`error: ${e.message}`));
  addEventListener('unhandledrejection', (e) => record.faults.push(`unhandled rejection: ${e.reason?.message ?? e.reason}`));

  const decodeBitmap = window.createImageBitmap;
  window.createImageBitmap = function (...args) {
    return decodeBitmap.apply(this, args).then((bitmap) => { record.bitmaps.push(bitmap); return bitmap; });
  };
  const createElement = Document.prototype.createElement;
  Document.prototype.createElement = function (name, ...rest) {
    const element = createElement.call(this, name, ...rest);
    if (String(name).toLowerCase() === 'canvas') record.canvases.push(element);
    return element;
  };
  if (window.OffscreenCanvas) {
    const Offscreen = window.OffscreenCanvas;
    window.OffscreenCanvas = class extends Offscreen {
      constructor(...args) { super(...args); record.canvases.push(this); }
    };
  }
  const createUrl = URL.createObjectURL;
  const revokeUrl = URL.revokeObjectURL;
  URL.createObjectURL = function (blob) {
    const url = createUrl.call(URL, blob);
    record.created.push({ url, at: Date.now(), size: blob.size });
    return url;
  };
  URL.revokeObjectURL = function (url) {
    record.revoked.push({ url, at: Date.now() });
    return revokeUrl.call(URL, url);
  };
  addEventListener('DOMContentLoaded', () => {
    const input = document.getElementById('files');
    if (!input) return;
    let was = input.disabled;
    new MutationObserver(() => {
      if (was && !input.disabled) record.cycles++;
      was = input.disabled;
    }).observe(input, { attributes: true, attributeFilter: ['disabled'] });
  });
}

/**
 * @param {import('playwright-core').Browser} browser
 * @param {{clock?: boolean}} [options]  clock: install the fake clock before load
 */
export async function openPage(browser, { clock = false } = {}) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 }, acceptDownloads: true });
  const page = await context.newPage();
  const handle = { context, page, pageErrors: [], crashed: false, downloads: [], requests: [], failed: [] };
  page.on('pageerror', (error) => handle.pageErrors.push(String(error?.message ?? error)));
  page.on('crash', () => { handle.crashed = true; });
  page.on('download', (download) => handle.downloads.push(download));
  page.on('request', (request) => handle.requests.push(request.url()));
  page.on('requestfailed', (request) => handle.failed.push({ url: request.url(), error: request.failure()?.errorText }));
  if (clock) await page.clock.install();
  await page.addInitScript(watch);
  await page.goto(documentUrl);
  return handle;
}

export async function closePage(handle) {
  await handle.context.close().catch(() => {});
}

const withTimeout = (promise, ms, what) => Promise.race([
  promise,
  new Promise((_, reject) => setTimeout(() => reject(new Error(`timeout: ${what} after ${ms} ms`)), ms)),
]);

/** True when a trivial evaluation comes back within `ms`. */
export async function responsive(page, ms = 5000) {
  try {
    return (await withTimeout(page.evaluate(() => 1), ms, 'evaluate')) === 1;
  } catch {
    return false;
  }
}

export const cycles = (page) => page.evaluate(() => window.__watch.cycles);

async function awaitCycle(page, before, ms) {
  await page.waitForFunction((n) => window.__watch.cycles > n, before, { timeout: ms, polling: 50 });
}

/** The visible state of the page, read from the document. */
export function snapshot(page) {
  return page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    const controls = [...document.querySelectorAll('section button, section input, section select')];
    return {
      rows: [...document.querySelectorAll('#list .file')].map((row) => row.querySelector('span')?.textContent ?? ''),
      thumbs: [...document.querySelectorAll('#list .file img')].map((img) => img.getAttribute('src')?.slice(0, 22)),
      errors: $('errors').innerText,
      status: $('status').textContent,
      count: $('count').textContent,
      run: { text: $('run').textContent.trim(), disabled: $('run').disabled },
      disabled: controls.filter((c) => c.disabled && c.id !== 'run').map((c) => c.id || c.textContent.trim()),
      faults: window.__watch.faults.slice(),
      // markup in a name that ran, or an element that came from one
      injected: window.__pwned !== undefined
        || [...document.querySelectorAll('#list *, #errors *')].some((e) => !['DIV', 'IMG', 'SPAN', 'SMALL', 'BUTTON', 'BR'].includes(e.tagName))
        || document.querySelectorAll('#list img').length !== document.querySelectorAll('#list .file').length,
    };
  });
}

/**
 * The rendered lines of the error area, apart from the closing count, and
 * that count: one failure must make exactly one line, so a path that breaks
 * its line shows up here as one line too many.
 */
export function readErrors(text) {
  const closing = text.match(closingPattern);
  return { lines: failureLines(text).length, skipped: closing ? Number(closing[1]) : 0, closing: Boolean(closing) };
}

/** The failure lines themselves, without the closing count. */
export function failureLines(text) {
  return text.split('\n').filter((line) => line && !closingPattern.test(line));
}

/**
 * One intake through the file input. `files` are paths or {name, buffer}.
 * Resolves once the controls have come back, or rejects on a hang.
 */
export async function intake(handle, files, { timeout = 60000 } = {}) {
  const { page } = handle;
  const before = await cycles(page);
  await page.setInputFiles('#files', files.map((f) => (typeof f === 'string' ? f : {
    name: f.name, mimeType: f.mimeType ?? 'application/octet-stream', buffer: Buffer.from(f.buffer),
  })));
  await awaitCycle(page, before, timeout);
  return snapshot(page);
}

/**
 * One export by the run button. Resolves to the state after it and the
 * download, if one arrived: its suggested name, its bytes' path and size.
 */
export async function exportOnce(handle, { timeout = 120000, grace = 500 } = {}) {
  const { page } = handle;
  const before = await cycles(page);
  const downloadsBefore = handle.downloads.length;
  await page.click('#run');
  await awaitCycle(page, before, timeout);
  const state = await snapshot(page);
  // The download event can trail the page's own success text by a moment;
  // after a failure, wait as long to see that none comes.
  const succeeded = state.status.startsWith('已生成 ');
  const waitUntil = Date.now() + (succeeded ? 10000 : grace);
  while (handle.downloads.length === downloadsBefore && Date.now() < waitUntil) await page.waitForTimeout(20);
  const arrived = handle.downloads.slice(downloadsBefore);
  let download = null;
  if (arrived.length) {
    const path = await arrived[0].path();
    download = { name: arrived[0].suggestedFilename(), path, count: arrived.length };
  }
  return { state, download };
}

export function readDownload(download) {
  return readFileSync(download.path);
}

/** Bitmaps still open and canvases still holding pixels, since mark `from`. */
export function leftovers(page, from = { bitmaps: 0, canvases: 0 }) {
  return page.evaluate((from) => {
    const w = window.__watch;
    return {
      bitmaps: w.bitmaps.length - from.bitmaps,
      openBitmaps: w.bitmaps.slice(from.bitmaps).filter((b) => b.width * b.height > 0).length,
      canvases: w.canvases.length - from.canvases,
      fullCanvases: w.canvases.slice(from.canvases).filter((c) => c.width * c.height > 0).length,
    };
  }, from);
}

export const mark = (page) => page.evaluate(() => ({
  bitmaps: window.__watch.bitmaps.length, canvases: window.__watch.canvases.length,
}));

/** Drops the watcher's hold on closed bitmaps and emptied canvases, for long runs. */
export const forget = (page) => page.evaluate(() => {
  const w = window.__watch;
  w.bitmaps = w.bitmaps.filter((b) => b.width * b.height > 0);
  w.canvases = w.canvases.filter((c) => c.width * c.height > 0);
});

/** Resident set of the largest renderer process, from Chromium's own process list. */
export async function rendererRss(browser) {
  const session = await browser.newBrowserCDPSession();
  try {
    const { processInfo } = await session.send('SystemInfo.getProcessInfo');
    let rss = 0;
    for (const p of processInfo.filter((p) => p.type === 'renderer')) {
      try {
        const status = readFileSync(`/proc/${p.id}/status`, 'utf8');
        rss = Math.max(rss, Number(status.match(/VmRSS:\s+(\d+)/)?.[1] ?? 0) * 1024);
      } catch { /* the process has just ended */ }
    }
    return rss;
  } finally {
    await session.detach();
  }
}

/** Renderer memory as Chromium measures it: the JS heap after a collection, and the resident set. */
export async function rendererMemory(handle, browser) {
  const session = await handle.context.newCDPSession(handle.page);
  await session.send('HeapProfiler.collectGarbage');
  await session.send('Performance.enable');
  const { metrics } = await session.send('Performance.getMetrics');
  await session.detach();
  const heap = metrics.find((m) => m.name === 'JSHeapUsedSize')?.value ?? 0;
  return { heap, rss: await rendererRss(browser) };
}

/** The highest renderer resident set seen while `work` runs, sampled every 100 ms. */
export async function peakRss(browser, work) {
  let peak = 0;
  let running = true;
  const sampling = (async () => {
    while (running) {
      peak = Math.max(peak, await rendererRss(browser).catch(() => 0));
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  })();
  try {
    return { result: await work, peak };
  } finally {
    running = false;
    await sampling;
    // the last sample may land after the work ended; peak keeps it
  }
}

/** Pixel units at `side` pixels on the long side, or print units at `cm` and `dpi`. */
export async function settle(page, { pixels, cm, dpi }) {
  if (pixels !== undefined) {
    await page.click('#pixelMode');
    await page.fill('#a', String(pixels));
  } else {
    await page.click('#printMode');
    await page.fill('#a', String(cm));
    await page.fill('#dpi', String(dpi));
  }
}
