// The Linux window facility keeps the page in place and off the network,
// even for a document with no security policy of its own, as the test
// document here has none.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { readdirSync } from 'node:fs';
import { click, closeWindow, startProgram, privateHome, startDesktop } from '../../support/desktop.mjs';
import { waitFor, waitForWindow } from '../../support/screen.mjs';
import { configureDownloads, downloadScript, harness, harnessTitle, writeDocument } from './facility.mjs';

const display = await startDesktop();

/** A server on the loopback that notes every connection made to it. */
async function listeningServer(t) {
  const server = createServer((request, response) => response.end('reached'));
  const connections = [];
  server.on('connection', (socket) => connections.push(socket.remoteAddress));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  t.after(() => server.close());
  return { origin: `http://127.0.0.1:${server.address().port}`, connections };
}

test('no navigation replaces the document and nothing is fetched, while downloads still work', async (t) => {
  const desk = privateHome(t, display);
  const folder = configureDownloads(desk.home);
  const { origin, connections } = await listeningServer(t);
  // One navigation at a time: a second one of the frame would cancel the
  // first before the engine asked about it. A file dropped on the window
  // is one more navigation of the same kind, which Xvfb cannot drop.
  const script = `
    document.body.innerHTML =
      '<a href="${origin}/new-window" target="_blank" style="position:fixed;inset:0">a new window</a>';
    fetch('${origin}/fetch').catch(() => {});
    new Image().src = '${origin}/image';
    try { new WebSocket('${origin.replace('http', 'ws')}/socket'); } catch {}
    const attempts = [
      () => { location.href = '${origin}/location'; },
      () => { const a = document.createElement('a'); a.href = '${origin}/link'; document.body.append(a); a.click(); },
      () => { ${downloadScript('survived.txt', Buffer.from('survived'))} },
    ];
    const next = () => {
      attempts.shift()();
      if (attempts.length) setTimeout(next, 300);
    };
    next();`;
  const program = startProgram(t, harness, [writeDocument(desk.folder, 'attempts.html', script)], desk.env);
  const window = await waitForWindow(display, harnessTitle);
  await waitFor('the download after the navigations', () => readdirSync(folder).includes('survived.txt'));
  await click(display, window, [200, 200]);
  // Each attempt reached the engine's question, so none was cancelled unasked.
  const asked = ['location', 'link', 'new-window'].map((path) => `asked ${origin}/${path}`);
  await program.until(() => asked.every((line) => program.lines.includes(line)), 'every navigation to be asked about');
  await closeWindow(display, window);
  const { code, stderr } = await program.exited;
  assert.equal(code, 0, stderr);
  assert.deepEqual(program.lines.filter((line) => line.startsWith('shown ')), ['shown about:blank']);
  assert.deepEqual(readdirSync(folder), ['survived.txt']);
  assert.deepEqual(connections, []);
});
