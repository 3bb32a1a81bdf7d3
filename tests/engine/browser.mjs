// Drives the engine's globals inside the built document in headless Chromium,
// with the browser's decoder and canvases watched from outside the product.
import { launch, openDocument } from '../support/chromium.mjs';

// Counts every bitmap the decoder hands out and every canvas made, so a test
// can see what was left open.
function watchResources() {
  const bitmaps = [];
  const canvases = [];
  const decodeImage = window.createImageBitmap;
  window.createImageBitmap = async function (...args) {
    const bitmap = await decodeImage.apply(this, args);
    const record = { width: bitmap.width, height: bitmap.height, closed: false };
    bitmaps.push(record);
    const close = bitmap.close;
    bitmap.close = function () {
      record.closed = true;
      return close.call(this);
    };
    return bitmap;
  };
  const createElement = Document.prototype.createElement;
  Document.prototype.createElement = function (name, ...rest) {
    const element = createElement.call(this, name, ...rest);
    if (String(name).toLowerCase() === 'canvas') canvases.push(element);
    return element;
  };
  window.resources = {
    take() {
      const seen = { bitmaps: bitmaps.map((b) => ({ ...b })), canvasWidths: canvases.map((c) => c.width) };
      bitmaps.length = 0;
      canvases.length = 0;
      return seen;
    },
  };
}

export async function openEngine() {
  const browser = await launch();
  const { page, errors } = await openDocument(browser);
  await page.addInitScript(watchResources);
  await page.reload();
  return { browser, page, errors };
}

/**
 * Calls `inspect` on the bytes in the page.
 * @returns {Promise<{result?: {w: number, h: number, type: string, thumb: string, same: boolean},
 *   error?: string, resources: {bitmaps: object[], canvasWidths: number[]}}>}
 */
export async function inspectIn(page, bytes, { name, type } = {}) {
  return page.evaluate(async ({ base64, name, type }) => {
    const data = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const blob = name ? new File([data], name, { type }) : new Blob([data]);
    resources.take();
    let outcome;
    try {
      const r = await inspect(blob);
      outcome = { result: { w: r.w, h: r.h, type: r.type, thumb: r.thumb, same: r.blob === blob } };
    } catch (error) {
      outcome = { error: error.message };
    }
    return { ...outcome, resources: resources.take() };
  }, { base64: Buffer.from(bytes).toString('base64'), name, type });
}

/** Width and height of a PNG data: URL. */
export function pngDataSize(url) {
  assert(url.startsWith('data:image/png;base64,'), url.slice(0, 40));
  const bytes = Buffer.from(url.slice(url.indexOf(',') + 1), 'base64');
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

function assert(condition, message) {
  if (!condition) throw new Error(`not a PNG data URL: ${message}`);
}

/** The keys the engine raises; any other message is an error without a key. */
export const keys = ['format', 'animation', 'size', 'encode'];

/**
 * Calls `convert` on an item made of the bytes and `fields` in the page.
 * @returns {Promise<{output?: {type: string, bytes: Buffer, same: boolean}, error?: string,
 *   resources: {bitmaps: object[], canvasWidths: number[]}}>}
 */
export async function convertIn(page, bytes, fields, { name, type } = {}) {
  const seen = await page.evaluate(async ({ base64, fields, name, type }) => {
    const data = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const blob = name ? new File([data], name, { type }) : new Blob([data]);
    resources.take();
    let outcome;
    try {
      const output = await convert({ blob, ...fields });
      const bytes = new Uint8Array(await output.arrayBuffer());
      let binary = '';
      for (let at = 0; at < bytes.length; at += 0x8000) binary += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
      outcome = { output: { type: output.type, base64: btoa(binary), same: output === blob } };
    } catch (error) {
      outcome = { error: error.message };
    }
    return { ...outcome, resources: resources.take() };
  }, { base64: Buffer.from(bytes).toString('base64'), fields, name, type });
  if (seen.output) seen.output.bytes = Buffer.from(seen.output.base64, 'base64');
  return seen;
}
