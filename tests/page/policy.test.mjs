// The page loads and sends nothing: its security policy refuses every
// outside source that script injects, and loading, a whole intake and the
// export touch only file:, data: and blob: addresses. A server on this
// machine stands for "outside" and counts every request that reaches it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { launch } from '../support/chromium.mjs';
import { documentUrl } from '../support/paths.mjs';
import { withPage, intake, exportOnce } from '../support/page.mjs';
import { file, zipFile } from '../support/files.mjs';
import { tinyPng, tinyJpeg } from '../support/corpus.mjs';

let browser;
let server;
let host;
const hits = [];

before(async () => {
  server = createServer((request, response) => {
    hits.push(request.url);
    response.setHeader('Access-Control-Allow-Origin', '*');
    response.end('x');
  });
  server.on('upgrade', (request, socket) => { hits.push(request.url); socket.destroy(); });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  host = `127.0.0.1:${server.address().port}`;
  browser = await launch();
});
after(async () => {
  await browser?.close();
  server?.closeAllConnections();
  await new Promise((done) => server?.close(done));
});

const outside = (request) => !/^(file|data|blob):/.test(request.url());

/** Listens for the page's policy violations from now on. */
const recordViolations = (page) => page.evaluate(() => {
  window.__violations = [];
  document.addEventListener('securitypolicyviolation',
    (e) => window.__violations.push({ directive: e.effectiveDirective, uri: e.blockedURI }));
});

/**
 * Asks for one outside address, which the policy refuses, and waits for the
 * refusal: any request the page made before it is listed before this one.
 * @returns the page's own requests to outside addresses
 */
async function outsideRequestsSoFar(handle) {
  const { page } = handle;
  await recordViolations(page);
  await page.evaluate((host) => { fetch(`http://${host}/marker`).catch(() => {}); }, host);
  await page.waitForFunction(() => window.__violations.some((v) => v.uri.endsWith('/marker')));
  const marker = handle.requests.findIndex((r) => r.url().endsWith('/marker'));
  return handle.requests.slice(0, marker < 0 ? handle.requests.length : marker).filter(outside).map((r) => r.url());
}

test('no request leaves the page at load', async () => {
  await withPage(browser, async (handle) => {
    assert.deepEqual(await outsideRequestsSoFar(handle), []);
  });
});

test('a whole intake of a file and an archive, and the export, request only file:, data: and blob: addresses', async () => {
  await withPage(browser, async (handle) => {
    const state = await intake(handle, [
      file('one.png', tinyPng, 'image/png'),
      zipFile('trip.zip', [{ name: 'trip/a.png', data: tinyPng }, { name: 'trip/b.jpg', data: tinyJpeg, method: 8 }]),
    ]);
    assert.equal(state.rows.length, 3, state.errors);
    const { download } = await exportOnce(handle);
    assert.ok(download);
    assert.ok(handle.requests.length > 0, 'the document itself was requested');
    assert.deepEqual(await outsideRequestsSoFar(handle), []);
  });
  assert.deepEqual(hits, []);
});

test('the harness does see a request from a page without the policy', async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  const before = hits.length;
  await page.setContent(`<img src="http://${host}/control.png">`);
  await page.waitForFunction(() => document.images[0].complete);
  assert.equal(hits.length, before + 1);
  await context.close();
});

// Each attempt runs in the page and settles with how it ended: 'loaded' when
// the outside source came through, 'refused' on an error or on the policy's
// violation event, where the attempt has no completion of its own.
const attempts = [
  // what the script does, the directive that must refuse it, the attempt
  ['an image', 'img-src', (host) => new Promise((done) => {
    const img = new Image();
    img.onload = () => done('loaded');
    img.onerror = () => done('refused');
    img.src = `http://${host}/image.png`;
    document.body.append(img);
  })],
  ['a script', 'script-src-elem', (host) => new Promise((done) => {
    const script = document.createElement('script');
    script.onload = () => done('loaded');
    script.onerror = () => done('refused');
    script.src = `http://${host}/script.js`;
    document.body.append(script);
  })],
  ['a style sheet', 'style-src-elem', (host) => new Promise((done) => {
    const link = document.createElement('link');
    link.rel = 'stylesheet';
    link.onload = () => done('loaded');
    link.onerror = () => done('refused');
    link.href = `http://${host}/style.css`;
    document.head.append(link);
  })],
  ['a font', 'font-src', async (host) => {
    try { await new FontFace('Outside', `url(http://${host}/font.woff2)`).load(); return 'loaded'; } catch { return 'refused'; }
  }],
  ['a frame', 'frame-src', (host) => new Promise((done) => {
    document.addEventListener('securitypolicyviolation', () => done('refused'), { once: true });
    const frame = document.createElement('iframe');
    frame.src = `http://${host}/frame.html`;
    document.body.append(frame);
  })],
  ['a fetch', 'connect-src', async (host) => {
    try { await fetch(`http://${host}/fetch`); return 'loaded'; } catch { return 'refused'; }
  }],
  ['a beacon', 'connect-src', (host) => new Promise((done) => {
    document.addEventListener('securitypolicyviolation', () => done('refused'), { once: true });
    navigator.sendBeacon(`http://${host}/beacon`, 'x');
  })],
  ['a WebSocket', 'connect-src', (host) => new Promise((done) => {
    try {
      const socket = new WebSocket(`ws://${host}/socket`);
      socket.onopen = () => done('loaded');
      socket.onerror = () => done('refused');
    } catch { done('refused'); }
  })],
  ['a form submission', 'form-action', (host) => new Promise((done) => {
    document.addEventListener('securitypolicyviolation', () => done('refused'), { once: true });
    const form = document.createElement('form');
    form.method = 'post';
    form.action = `http://${host}/form`;
    document.body.append(form);
    form.submit();
  })],
];

for (const [name, directive, attempt] of attempts) {
  test(`${name} from outside is refused by ${directive}`, async () => {
    await withPage(browser, async (handle) => {
      const { page } = handle;
      const before = hits.length;
      await recordViolations(page);
      const outcome = await page.evaluate(`(${attempt})(${JSON.stringify(host)})`);
      assert.equal(outcome, 'refused');
      await page.waitForFunction((d) => window.__violations.some((v) => v.directive === d), directive);
      const violations = await page.evaluate(() => window.__violations);
      assert.ok(violations.some((v) => v.directive === directive && v.uri.includes(host)), JSON.stringify(violations));
      // A refused request may still show as issued; each must end without a response.
      for (const request of handle.requests.filter(outside)) {
        assert.equal(await request.response(), null, `${request.url()} was answered`);
        assert.match(request.failure()?.errorText ?? '', /BLOCKED_BY_CSP|csp/i, request.url());
      }
      assert.deepEqual(hits.slice(before), [], 'the server was reached');
    });
  });
}

test('a base URL cannot be set', async () => {
  await withPage(browser, async ({ page }) => {
    await recordViolations(page);
    const baseURI = await page.evaluate((host) => {
      const base = document.createElement('base');
      base.href = `http://${host}/`;
      document.head.prepend(base);
      return document.baseURI;
    }, host);
    assert.equal(baseURI, documentUrl);
    await page.waitForFunction(() => window.__violations.some((v) => v.directive === 'base-uri'));
  });
});

test('data: and blob: images are allowed, as the thumbnails need', async () => {
  await withPage(browser, async ({ page }) => {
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
  });
});
