// The shipped document's security policy: whatever script injects, nothing
// is loaded from or sent to anywhere, and a whole intake and export touch
// only file:, data: and blob: addresses. An outside server on this machine
// stands for "anywhere" and counts every request that reaches it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { zipArchive } from '../../fuzz/zip.mjs';
import { launch, openPage, closePage, intake, exportOnce, tinyPng, tinyJpeg, file } from './support.mjs';

let browser;
let server;
let origin;
const hits = [];
before(async () => {
  browser = await launch();
  server = createServer((request, response) => { hits.push(request.url); response.end('x'); });
  server.on('upgrade', (request, socket) => { hits.push(request.url); socket.destroy(); });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `127.0.0.1:${server.address().port}`;
});
after(async () => {
  await browser?.close();
  await new Promise((resolve) => server?.close(resolve));
});

const outside = (url) => !/^(file|data|blob):/.test(url);

// Each attempt runs in the page; `done` reports how the attempt itself ended.
const attempts = {
  image: ['img-src', (o) => new Promise((done) => {
    const img = new Image();
    img.onload = () => done('loaded');
    img.onerror = () => done('refused');
    img.src = `http://${o}/image.png`;
    document.body.append(img);
  })],
  script: ['script-src', (o) => new Promise((done) => {
    const script = document.createElement('script');
    script.onload = () => done('loaded');
    script.onerror = () => done('refused');
    script.src = `http://${o}/script.js`;
    document.body.append(script);
  })],
  style: ['style-src', (o) => new Promise((done) => {
    const link = document.createElement('link');
    link.rel = 'stylesheet';
    link.onload = () => done('loaded');
    link.onerror = () => done('refused');
    link.href = `http://${o}/style.css`;
    document.head.append(link);
  })],
  font: ['font-src', async (o) => {
    const face = new FontFace('Outside', `url(http://${o}/font.woff2)`);
    try { await face.load(); return 'loaded'; } catch { return 'refused'; }
  }],
  frame: ['frame-src', (o) => new Promise((done) => {
    const frame = document.createElement('iframe');
    frame.src = `http://${o}/frame.html`;
    document.body.append(frame);
    setTimeout(() => done('attempted'), 300);
  })],
  fetch: ['connect-src', async (o) => {
    try { await fetch(`http://${o}/fetch`); return 'loaded'; } catch { return 'refused'; }
  }],
  webSocket: ['connect-src', (o) => new Promise((done) => {
    try {
      const socket = new WebSocket(`ws://${o}/socket`);
      socket.onopen = () => done('loaded');
      socket.onerror = () => done('refused');
    } catch { done('refused'); }
  })],
  form: ['form-action', (o) => new Promise((done) => {
    const form = document.createElement('form');
    form.method = 'post';
    form.action = `http://${o}/form`;
    document.body.append(form);
    form.submit();
    setTimeout(() => done(location.protocol === 'file:' ? 'stayed' : 'left'), 300);
  })],
};

test('every outside source that script injects is refused by the policy', async () => {
  const handle = await openPage(browser);
  try {
    const { page } = handle;
    await page.evaluate(() => {
      window.__violations = [];
      document.addEventListener('securitypolicyviolation', (e) => window.__violations.push({ directive: e.effectiveDirective, uri: e.blockedURI }));
    });
    for (const [kind, [directive, attempt]] of Object.entries(attempts)) {
      const before = await page.evaluate(() => window.__violations.length);
      const outcome = await page.evaluate(`(${attempt})(${JSON.stringify(origin)})`);
      await page.waitForFunction((n) => window.__violations.length > n, before, { timeout: 5000 })
        .catch(() => {});
      const violations = await page.evaluate((n) => window.__violations.slice(n), before);
      assert.notEqual(outcome, 'loaded', `${kind} loaded`);
      assert.ok(violations.some((v) => v.directive.startsWith(directive) && v.uri.includes('127.0.0.1')),
        `${kind}: no ${directive} violation in ${JSON.stringify(violations)}`);
    }
    assert.deepEqual(hits, [], 'nothing reached the outside server');
    // The browser reports the attempts it stopped itself; each ends blocked.
    const blocked = new Map(handle.failed.map((f) => [f.url, f.error]));
    for (const url of handle.requests.filter(outside)) {
      assert.match(blocked.get(url) ?? 'not failed', /csp|BLOCKED_BY_CSP/i, url);
    }
  } finally {
    await closePage(handle);
  }
});

test('a whole intake and export make no request outside file:, data: and blob:', async () => {
  const handle = await openPage(browser);
  try {
    const archive = zipArchive([{ name: 'trip/a.png', data: tinyPng }, { name: 'trip/b.jpg', data: tinyJpeg, method: 8 }]);
    const state = await intake(handle, [file('one.png', tinyPng, 'image/png'), file('trip.zip', archive, 'application/zip')]);
    assert.equal(state.rows.length, 3, state.errors);
    const { download } = await exportOnce(handle);
    assert.ok(download);
    assert.ok(handle.requests.length > 0, 'the document itself was requested');
    assert.deepEqual(handle.requests.filter(outside), []);
    assert.deepEqual(hits, []);
  } finally {
    await closePage(handle);
  }
});
