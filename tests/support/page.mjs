// Drives the built document as a user does (files on the input, clicks,
// the settings, downloads) and watches it from the side: uncaught errors,
// how many times the controls came back, and which bitmaps, canvases and
// object URLs the page made and released (read with resources.mjs).
import assert from 'node:assert/strict';
import { documentUrl } from './paths.mjs';
import { closing as closingLine } from './texts.mjs';
import { followMutation } from './mutation.mjs';
import { waitFor } from './screen.mjs';

// Runs in the page before its own scripts, or right after load where a
// driver has no earlier hook (classic WebDriver, tests/support/browsers.mjs).
export function watch() {
  const record = { faults: [], cycles: 0, bitmaps: [], canvases: [], created: [], revoked: [], saves: [] };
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
  // A page downloads through a link with a download name; its click is the page asking.
  addEventListener('click', (e) => {
    const link = e.target.closest?.('a[download]');
    if (link) record.saves.push(link.download);
  }, true);
  const observeInput = () => {
    const input = document.getElementById('files');
    if (!input) return;
    let was = input.disabled;
    new MutationObserver(() => {
      if (was && !input.disabled) record.cycles++;
      was = input.disabled;
    }).observe(input, { attributes: true, attributeFilter: ['disabled'] });
  };
  if (document.readyState === 'loading') addEventListener('DOMContentLoaded', observeInput);
  else observeInput();
}

/**
 * Opens the document in a fresh context, watched unless `watched` is false
 * (the benchmark times the page's own calls).
 * @param {import('playwright-core').Browser} browser
 * @param {{clock?: boolean, url?: string, width?: number, height?: number, javaScript?: boolean, watched?: boolean,
 *   timeZone?: string}} [options]
 *   clock: install Playwright's clock before load; url: another build of the page;
 *   javaScript: false reads the markup alone; timeZone: the page's, e.g. 'Asia/Shanghai'
 */
export async function openPage(browser, {
  clock = false, url = documentUrl, width = 1280, height = 900, javaScript = true, watched = true, timeZone,
} = {}) {
  const context = await browser.newContext({
    viewport: { width, height }, acceptDownloads: true, javaScriptEnabled: javaScript, timezoneId: timeZone,
  });
  await followMutation(context);
  const page = await context.newPage();
  const handle = { context, page, pageErrors: [], crashed: false, downloads: [], requests: [] };
  page.on('pageerror', (error) => handle.pageErrors.push(String(error?.message ?? error)));
  page.on('crash', () => { handle.crashed = true; });
  page.on('download', (download) => handle.downloads.push(download));
  page.on('request', (request) => handle.requests.push(request));
  if (clock) await page.clock.install();
  if (watched) await page.addInitScript(watch);
  await page.goto(url);
  return handle;
}

export async function closePage(handle) {
  await handle.context.close().catch(() => {});
}

/** Runs `work` on a freshly opened page, which must raise no uncaught error, and closes it. */
export async function withPage(browser, work, options) {
  const handle = await openPage(browser, options);
  try {
    const result = await work(handle);
    assert.deepEqual(handle.pageErrors, [], 'uncaught errors in the page');
    return result;
  } finally {
    await closePage(handle);
  }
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

// The helpers that drive the page ask of it only what both harnesses' pages
// answer: playwright's, and the adapter's of browsers.mjs (evaluate, click,
// fill, selectOption, setInputFiles).

/** How many times the controls have come back since load. */
export const cycles = (page) => page.evaluate(() => window.__watch.cycles);

/** Resolves once the controls have come back more often than `before`. */
export const controlsBack = (page, before, timeout = 60000) =>
  waitFor('the controls to come back', async () => (await cycles(page)) > before, timeout);

/** The visible state of the page, read from the document. */
export function snapshot(page) {
  return page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    const controls = [...document.querySelectorAll('section button, section input, section select')];
    return {
      rows: [...document.querySelectorAll('#list .file')].map((row) => row.querySelector('span')?.textContent ?? ''),
      details: [...document.querySelectorAll('#list .file small')].map((small) => small.textContent),
      thumbs: [...document.querySelectorAll('#list .file img')].map((img) => img.getAttribute('src')?.slice(0, 22)),
      errors: $('errors').innerText,
      status: $('status').textContent,
      count: $('count').textContent,
      summary: $('summary').textContent,
      run: { text: $('run').textContent.trim(), disabled: $('run').disabled },
      disabled: controls.filter((c) => c.disabled && c.id !== 'run').map((c) => c.id || c.textContent.trim()),
      enabled: controls.filter((c) => !c.disabled).map((c) => c.id || c.textContent.trim()),
      fields: { a: $('a').value, b: $('b').value, dpi: $('dpi').value },
      side: $('side').textContent,
      units: [...document.querySelectorAll('.unit')].map((unit) => unit.textContent),
      hidden: { second: $('second').hidden, resolution: $('resolution').hidden, clear: $('clear').hidden },
      dialogOpen: document.querySelector('dialog').open,
      faults: window.__watch.faults.slice(),
      // markup in a name that ran, or an element that came from one
      injected: window.__pwned !== undefined
        || [...document.querySelectorAll('#list *, #errors *')].some((e) => !['DIV', 'IMG', 'SPAN', 'SMALL', 'BUTTON', 'BR'].includes(e.tagName))
        || document.querySelectorAll('#list img').length !== document.querySelectorAll('#list .file').length,
    };
  });
}

// The closing line of texts.mjs, its count read back.
const literally = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const [beforeCount, afterCount] = closingLine('\0').split('\0').map(literally);
const closingPattern = new RegExp(`${beforeCount}(\\d+)${afterCount}\\s*$`);

/** The rendered lines of the error area, without the closing count. */
export function failureLines(text) {
  return text.split('\n').filter((line) => line && !closingPattern.test(line));
}

/**
 * The error area read line by line, and its closing count: one failure must
 * make exactly one line, so a path that breaks its line shows up here as one
 * line too many.
 */
export function readErrors(text) {
  const closing = text.match(closingPattern);
  return { lines: failureLines(text).length, skipped: closing ? Number(closing[1]) : 0, closing: Boolean(closing) };
}

/**
 * One intake through the file input. `files` are paths or {name, buffer}.
 * Resolves to the state once the controls have come back, or rejects on a hang.
 */
export async function intake(handle, files, { timeout = 60000 } = {}) {
  const { page } = handle;
  const before = await cycles(page);
  await page.setInputFiles('#files', files.map((f) => (typeof f === 'string' ? f : {
    name: f.name, mimeType: f.mimeType ?? 'application/octet-stream', buffer: Buffer.from(f.buffer),
  })));
  await controlsBack(page, before, timeout);
  return snapshot(page);
}

/** A click on the run button, awaited until the controls come back: the state then. */
export async function runExport(page, { timeout = 120000 } = {}) {
  const before = await cycles(page);
  await page.click('#run');
  await controlsBack(page, before, timeout);
  return snapshot(page);
}

let markers = 0;

/**
 * The downloads that arrived since `from`, once a marker download asked for
 * now has arrived too. The browser begins downloads in the order they were
 * asked for, except that a large one can begin after a small one asked for
 * later: the links the page clicked are counted by the watcher and waited
 * for by exportOnce; the marker shows what else came.
 */
export async function downloadsSince(handle, from) {
  const name = `marker-${++markers}.txt`;
  const arrived = handle.page.waitForEvent('download', { predicate: (d) => d.suggestedFilename() === name, timeout: 30000 });
  await handle.page.evaluate((name) => {
    const link = document.createElement('a');
    link.href = 'data:text/plain,';
    link.download = name;
    link.click();
  }, name);
  await arrived;
  const marker = handle.downloads.findIndex((d) => d.suggestedFilename() === name);
  const earlier = handle.downloads.slice(from, marker);
  handle.downloads.splice(marker, 1);
  return earlier;
}

const saves = (page) => page.evaluate(() => window.__watch.saves.length);

/** Waits until `count` downloads have arrived since `from`. */
async function downloadsArrived(handle, from, count, timeout) {
  while (handle.downloads.length - from < count) await handle.page.waitForEvent('download', { timeout });
}

/**
 * One export by the run button. Resolves to the state after it and the
 * download, if one arrived: its suggested name, its bytes' path and how
 * many downloads came. By the time the controls come back the page has
 * clicked every download link it will, so each of those is waited for.
 */
export async function exportOnce(handle, { timeout = 120000 } = {}) {
  const { page } = handle;
  const asked = await saves(page);
  const from = handle.downloads.length;
  const state = await runExport(page, { timeout });
  await downloadsArrived(handle, from, (await saves(page)) - asked, timeout);
  const arrived = await downloadsSince(handle, from);
  let download = null;
  if (arrived.length) {
    download = { name: arrived[0].suggestedFilename(), path: await arrived[0].path(), count: arrived.length };
  }
  return { state, download };
}

/**
 * Fills the settings panel as a user does: the unit system, the mode, then
 * the fields given. The DPI field is reachable in print units only, so it
 * is typed there first.
 * @param {{units?: 'print'|'pixels', mode?: string, a?: string|number, b?: string|number, dpi?: string|number}} settings
 */
export async function fillSettings(page, { units, mode, a, b, dpi }) {
  if (dpi !== undefined) {
    await page.click('#printMode');
    await page.fill('#dpi', String(dpi));
  }
  if (units) await page.click(units === 'pixels' ? '#pixelMode' : '#printMode');
  if (mode) await page.selectOption('#mode', mode);
  if (a !== undefined) await page.fill('#a', String(a));
  if (b !== undefined) await page.fill('#b', String(b));
}

/**
 * Holds the page's decoder from now until the returned function lets it go,
 * so that a test can look at the page while an intake or an export is under way.
 */
export async function holdDecoding(page) {
  await page.evaluate(() => {
    const decode = window.createImageBitmap;
    let release;
    const held = new Promise((resolve) => { release = resolve; });
    window.__release = () => {
      window.createImageBitmap = decode;
      release();
    };
    window.createImageBitmap = async function (...args) {
      await held;
      return decode.apply(this, args);
    };
  });
  return () => page.evaluate(() => window.__release());
}

/** Texts of every status line the page shows from now on, in order. */
export async function recordStatus(page) {
  await page.evaluate(() => {
    const box = document.getElementById('status');
    window.__statuses = [];
    new MutationObserver(() => window.__statuses.push(box.textContent))
      .observe(box, { childList: true, characterData: true, subtree: true });
  });
  return () => page.evaluate(() => window.__statuses.filter(Boolean));
}

/** The controls of the two sections that are still enabled, by id or text. */
export const enabledControls = (page) => page.$$eval('section button, section input, section select',
  (controls) => controls.filter((control) => !control.disabled).map((control) => control.id || control.textContent));

/** Drops text files of these names onto the window. */
export const dropFiles = (page, names) => page.evaluate((names) => {
  const transfer = new DataTransfer();
  for (const name of names) transfer.items.add(new File(['x'], name));
  document.body.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: transfer }));
}, names);

/** Whether the help dialog opens on its button and closes again on Escape. */
export async function helpDialogWorks(page) {
  await page.click('#help');
  const opened = await page.$eval('dialog', (dialog) => dialog.open);
  await page.keyboard.press('Escape');
  return opened && !(await page.$eval('dialog', (dialog) => dialog.open));
}

/** The detail line of each row. */
export const details = (page) => page.$$eval('#list .file small', (rows) => rows.map((row) => row.textContent));
export const text = (page, selector) => page.$eval(selector, (element) => element.textContent);

/** The error area's lines as the page wrote them, each an element of its own. */
export const errorLines = (page) => page.$$eval('#errors > *', (lines) => lines.map((line) => line.textContent));
