// Drives the engine's globals inside the built document in headless Chromium,
// with the browser's decoder and canvases watched from outside the product.
import { before, after } from 'node:test';
import assert from 'node:assert/strict';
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

/**
 * One browser for the test file: `session.page` is set before the first test,
 * and the page must raise no uncaught error by the end.
 */
export function engineSession() {
  const session = {};
  before(async () => {
    session.browser = await launch();
    const { page, errors } = await openDocument(session.browser);
    await page.addInitScript(watchResources);
    await page.reload();
    Object.assign(session, { page, errors });
  });
  after(async () => {
    await session.browser?.close();
    assert.deepEqual(session.errors, [], 'no uncaught page errors');
  });
  return session;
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
  assert.ok(url.startsWith('data:image/png;base64,'), `not a PNG data URL: ${url.slice(0, 40)}`);
  const bytes = Buffer.from(url.slice(url.indexOf(',') + 1), 'base64');
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

const keys = ['format', 'animation', 'size', 'encode'];

/** 'accepted', the key raised, or 'keyless error' for any other failure. */
export function outcomeOf({ error }) {
  if (error === undefined) return 'accepted';
  return keys.includes(error) ? error : 'keyless error';
}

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
