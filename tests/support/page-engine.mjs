// Calls the engine's functions inside the built document in headless
// Chromium, where the browser's decoder and canvases are, and reports
// which bitmaps and canvases each call left behind.
import { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch } from './chromium.mjs';
import { openPage } from './page.mjs';

/**
 * One browser and one watched page for the test file: `session.page` is set
 * before the first test, and the page must raise no uncaught error by the end.
 */
export function engineSession() {
  const session = {};
  before(async () => {
    session.browser = await launch();
    session.handle = await openPage(session.browser);
    session.page = session.handle.page;
  });
  after(async () => {
    await session.browser?.close();
    assert.deepEqual(session.handle?.pageErrors, [], 'no uncaught page errors');
  });
  return session;
}

/**
 * Calls `inspect`, or `convert` with `fields`, in the page on a blob of the
 * bytes (a File when `name` is given), and reports the outcome and the
 * resources the call made: each bitmap decoded and whether it was closed,
 * each canvas and its width when done. (The page's policy refuses eval, so
 * the calls are written out here rather than passed in.)
 *
 * `broken` makes the canvas fail for the call's length: 'thumbnail' throws
 * from toDataURL, 'no blob' has toBlob give nothing, 'png only' has toBlob
 * give PNG whatever was asked, as some browsers do; or the decoder:
 * 'empty bitmap' gives a bitmap of the image's size with nothing painted,
 * as WebKit's does for a frame it could not finish. `encoder` (bytes) has
 * toBlob give those bytes as a PNG, for chunks that an encoder may write.
 */
function callIn(page, bytes, { name, type, broken, encoder } = {}, fields = null) {
  return page.evaluate(async ({ base64, name, type, fields, broken, encoder }) => {
    const data = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const blob = name ? new File([data], name, { type }) : new Blob([data]);
    const w = window.__watch;
    const from = { bitmaps: w.bitmaps.length, canvases: w.canvases.length };
    const canvas = HTMLCanvasElement.prototype;
    const { toBlob, toDataURL } = canvas;
    if (broken === 'thumbnail') canvas.toDataURL = () => { throw new Error('no memory'); };
    if (broken === 'no blob') canvas.toBlob = (done) => setTimeout(() => done(null));
    if (broken === 'png only') canvas.toBlob = function (done) { toBlob.call(this, done, 'image/png'); };
    const decoder = window.createImageBitmap;
    if (broken === 'empty bitmap') {
      window.createImageBitmap = async (source) => {
        const decoded = await decoder(source);
        const { width, height } = decoded;
        decoded.close();
        return decoder(new ImageData(width, height));
      };
    }
    if (encoder) {
      const encoded = Uint8Array.from(atob(encoder), (c) => c.charCodeAt(0));
      canvas.toBlob = (done) => setTimeout(() => done(new Blob([encoded], { type: 'image/png' })));
    }
    let outcome;
    try {
      if (fields) {
        const output = await convert({ blob, ...fields });
        const bytes = new Uint8Array(await output.arrayBuffer());
        let binary = '';
        for (let at = 0; at < bytes.length; at += 0x8000) binary += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
        outcome = { output: { type: output.type, base64: btoa(binary), same: output === blob } };
      } else {
        const r = await inspect(blob);
        outcome = { result: { w: r.w, h: r.h, type: r.type, thumb: r.thumb, same: r.blob === blob } };
      }
    } catch (error) {
      outcome = { error: error.message };
    } finally {
      Object.assign(canvas, { toBlob, toDataURL });
      window.createImageBitmap = decoder;
    }
    const resources = {
      bitmaps: w.bitmaps.slice(from.bitmaps).map((b) => ({ closed: b.width === 0 })),
      canvasWidths: w.canvases.slice(from.canvases).map((c) => c.width),
    };
    return { ...outcome, resources };
  }, { base64: Buffer.from(bytes).toString('base64'), name, type, fields, broken, encoder: encoder && Buffer.from(encoder).toString('base64') });
}

/**
 * Calls `inspect` on the bytes in the page.
 * @returns {Promise<{result?: {w: number, h: number, type: string, thumb: string, same: boolean},
 *   error?: string, resources: {bitmaps: {closed: boolean}[], canvasWidths: number[]}}>}
 */
export const inspectIn = (page, bytes, file) => callIn(page, bytes, file);

/**
 * Calls `convert` on an item made of the bytes and `fields` in the page.
 * @returns {Promise<{output?: {type: string, bytes: Buffer, same: boolean}, error?: string,
 *   resources: {bitmaps: {closed: boolean}[], canvasWidths: number[]}}>}
 */
export async function convertIn(page, bytes, fields, file) {
  const seen = await callIn(page, bytes, file, fields);
  if (seen.output) seen.output.bytes = Buffer.from(seen.output.base64, 'base64');
  return seen;
}

/** Every bitmap opened was closed, and every canvas made was given back. */
export function assertReleased(resources, label) {
  assert.ok(resources.bitmaps.every((bitmap) => bitmap.closed), `${label}: bitmaps left open`);
  assert.ok(resources.canvasWidths.every((width) => width === 0), `${label}: canvases kept`);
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
