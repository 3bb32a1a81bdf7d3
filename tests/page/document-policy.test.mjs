// The page loads and sends nothing: its security policy refuses every outside
// source. A local server stands in for "outside" and counts what reaches it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { launch, documentUrl } from '../support/chromium.mjs';

let browser;
let server;
let origin;
const hits = [];

before(async () => {
  server = createServer((request, response) => {
    hits.push(request.url);
    response.setHeader('Access-Control-Allow-Origin', '*');
    response.end('x');
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await launch();
});
after(async () => {
  await browser?.close();
  server?.closeAllConnections();
  await new Promise((done) => server?.close(done));
});

/** Opens the document with every request that leaves it recorded. */
async function open() {
  const context = await browser.newContext();
  const outside = (request) => !/^(file|data|blob):/.test(request.url());
  // A refused request still shows as issued, then fails; none may finish.
  const requests = [];
  const finished = [];
  context.on('request', (request) => { if (outside(request)) requests.push(request.url()); });
  context.on('requestfinished', (request) => { if (outside(request)) finished.push(request.url()); });
  const page = await context.newPage();
  await page.goto(documentUrl, { waitUntil: 'load' });
  await page.evaluate(() => {
    window.violations = [];
    document.addEventListener('securitypolicyviolation',
      (event) => window.violations.push(event.effectiveDirective));
  });
  return { context, page, requests, finished };
}

const settle = (page) => page.waitForTimeout(300);

test('no request leaves the page at load', async () => {
  const { context, page, requests } = await open();
  await settle(page);
  assert.deepEqual(requests, []);
  await context.close();
});

test('the harness does see a request from a page without the policy', async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  const before = hits.length;
  await page.setContent(`<img src="${origin}/control.png">`);
  await page.waitForFunction(() => document.images[0].complete);
  assert.equal(hits.length, before + 1);
  await context.close();
});

// what the script does, the directive that must refuse it
const attempts = [
  ['an image', (url) => { const i = new Image(); i.src = `${url}/a.png`; document.body.append(i); }, 'img-src'],
  ['a script', (url) => { const s = document.createElement('script'); s.src = `${url}/a.js`; document.body.append(s); }, 'script-src-elem'],
  ['a style sheet', (url) => {
    const l = document.createElement('link'); l.rel = 'stylesheet'; l.href = `${url}/a.css`; document.head.append(l);
  }, 'style-src-elem'],
  ['a fetch', (url) => { fetch(`${url}/a`).catch(() => {}); }, 'connect-src'],
  ['a beacon', (url) => { navigator.sendBeacon(`${url}/b`, 'x'); }, 'connect-src'],
  ['a socket', (url) => { try { new WebSocket(url.replace('http', 'ws')); } catch { /* refused at once */ } }, 'connect-src'],
  ['a frame', (url) => { const f = document.createElement('iframe'); f.src = `${url}/f`; document.body.append(f); }, 'frame-src'],
  ['a font', (url) => {
    new FontFace('x', `url(${url}/f.woff2)`).load().catch(() => {});
  }, 'font-src'],
  ['a form', (url) => {
    const f = document.createElement('form'); f.method = 'post'; f.action = `${url}/form`;
    document.body.append(f); f.submit();
  }, 'form-action'],
];

for (const [name, attempt, directive] of attempts) {
  test(`${name} from outside is refused by ${directive}`, async () => {
    const { context, page, finished } = await open();
    const before = hits.length;
    await page.evaluate(`(${attempt})(${JSON.stringify(origin)})`);
    await page.waitForFunction((d) => window.violations.includes(d), directive, { timeout: 3000 });
    await settle(page);
    assert.equal(hits.length, before, `the server was reached: ${hits.slice(before)}`);
    assert.deepEqual(finished, []);
    await context.close();
  });
}

test('a base URL cannot be set', async () => {
  const { context, page } = await open();
  const baseURI = await page.evaluate((url) => {
    const base = document.createElement('base');
    base.href = `${url}/`;
    document.head.prepend(base);
    return document.baseURI;
  }, origin);
  assert.equal(baseURI, documentUrl);
  assert.ok(await page.evaluate(() => window.violations.includes('base-uri')));
  await context.close();
});

test('data: and blob: images are allowed, as the thumbnails need', async () => {
  const { context, page } = await open();
  const sizes = await page.evaluate(async () => {
    const canvas = document.createElement('canvas');
    canvas.width = 3;
    canvas.height = 2;
    const blob = await new Promise((done) => canvas.toBlob(done, 'image/png'));
    const load = (src) => new Promise((done) => {
      const image = new Image();
      image.onload = () => done(`${image.naturalWidth}x${image.naturalHeight}`);
      image.onerror = () => done('refused');
      image.src = src;
    });
    return [await load(canvas.toDataURL()), await load(URL.createObjectURL(blob))];
  });
  assert.deepEqual(sizes, ['3x2', '3x2']);
  await context.close();
});
