// What the controller's page tests share: the page driven through the
// fuzzer's harness (files on the input, the run button, the download),
// images of any size made cheaply, files on disk, and readers of the page.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync, readFileSync, openSync, ftruncateSync, closeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { makePng } from '../../fuzz/formats.mjs';
import { openPage, closePage } from '../../fuzz/page.mjs';

export { launch } from './chromium.mjs';
export { zipArchive, zeroBomb, zipRecords } from '../../fuzz/zip.mjs';
export {
  openPage, closePage, intake, exportOnce, snapshot, failureLines, readDownload,
} from '../../fuzz/page.mjs';
export { makePng };

export const MB = 1024 * 1024;

export const reason = {
  format: '不支持此格式',
  animation: '不支持动图',
  size: '文件过大，请分批或减小尺寸',
  encode: '当前浏览器不支持该格式导出',
  read: '读取失败，请检查文件是否损坏或加密',
};
export const closing = (count) => `已跳过 ${count} 个文件或压缩包，下载仅包含列表中的图片。`;

/** A file for the input: bytes under a name. */
export const file = (name, buffer, mimeType = 'application/octet-stream') => ({ name, buffer: Buffer.from(buffer), mimeType });
export const png = (name, width, height) => file(name, makePng({ width, height }), 'image/png');

/** A still image in any of the three formats, made by ImageMagick. */
export function magick(format, width, height, colour = 'gray60') {
  return execFileSync('convert', ['-size', `${width}x${height}`, `xc:${colour}`, `${format}:-`], { maxBuffer: 256 * MB });
}

export function scratch(prefix) {
  const dir = mkdtempSync(join(tmpdir(), `cadrix-${prefix}-`));
  return {
    dir,
    /** Writes bytes to a file of this name; with `size`, pads it to that length with a hole. */
    put(name, bytes, size) {
      const path = join(dir, name);
      writeFileSync(path, bytes);
      if (size !== undefined) {
        const fd = openSync(path, 'r+');
        ftruncateSync(fd, size);
        closeSync(fd);
      }
      return path;
    },
    remove: () => rmSync(dir, { recursive: true, force: true }),
  };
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

/** Runs `work` on a freshly opened page, which must raise no uncaught error, and closes it. */
export async function withPage(browser, work) {
  const handle = await openPage(browser);
  try {
    const result = await work(handle);
    assert.deepEqual(handle.pageErrors, [], 'uncaught errors in the page');
    return result;
  } finally {
    await closePage(handle);
  }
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

/** Texts of every status line the page shows, in order, recorded from load. */
export async function recordStatus(page) {
  await page.evaluate(() => {
    const box = document.getElementById('status');
    window.__statuses = [];
    new MutationObserver(() => window.__statuses.push(box.textContent))
      .observe(box, { childList: true, characterData: true, subtree: true });
  });
  return () => page.evaluate(() => window.__statuses.filter(Boolean));
}

/** The detail line of each row. */
export const details = (page) => page.$$eval('#list .file small', (rows) => rows.map((row) => row.textContent));
export const text = (page, selector) => page.$eval(selector, (element) => element.textContent);

export const zipNames = (path) => execFileSync('zipinfo', ['-1', path], { encoding: 'utf8' }).split('\n').filter(Boolean);
export const zipinfo = (path) => execFileSync('zipinfo', [path], { encoding: 'utf8' });
export const unzipList = (path) => execFileSync('unzip', ['-l', path], { encoding: 'utf8' });
export const identify = (path, format) => execFileSync('identify', ['-units', 'PixelsPerInch', '-format', format, path], { encoding: 'utf8' });
export const bytesOf = (path) => readFileSync(path);
