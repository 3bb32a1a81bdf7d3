// The view's driver against Debian's Chromium, here: the browser started
// with a DevTools port as WebView2 is by the Windows check, and the
// document set into its blank page from a string as the launcher's
// NavigateToString sets it, so the flows are shown to drive a page that was
// loaded before the driver came and is reached only over the protocol.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync, rmSync } from 'node:fs';
import { test } from 'node:test';

import { chromium } from 'playwright-core';

import { chromiumPath } from '../support/chromium.mjs';
import { scratch } from '../support/files.mjs';
import { documentPath } from '../support/paths.mjs';
import { runViewFlows } from './flows.mjs';
import { connectView, pageTitle } from './view.mjs';

/** Chromium on a DevTools port of its own choosing, with a download folder; its endpoint and a stop(). */
async function chromiumWithPort() {
  const profile = scratch('cdp-profile');
  const args = [
    '--headless', '--remote-debugging-port=0', `--user-data-dir=${profile.dir}`,
    '--disable-background-networking', '--disable-component-update', '--no-first-run', 'about:blank',
  ];
  // Chromium refuses to start as root without it; users never run as root.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  // A group of its own, so that its helper processes end with it.
  const child = spawn(chromiumPath(), args, { stdio: ['ignore', 'ignore', 'pipe'], detached: true });
  const endpoint = await new Promise((resolve, reject) => {
    let said = '';
    child.stderr.on('data', (chunk) => {
      said += chunk;
      const port = said.match(/DevTools listening on ws:\/\/127\.0\.0\.1:(\d+)\//)?.[1];
      if (port) resolve(`http://127.0.0.1:${port}`);
    });
    child.on('exit', (code) => reject(new Error(`chromium ended with ${code}: ${said.trim()}`)));
  });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  return {
    endpoint,
    running: () => child.exitCode === null && child.signalCode === null,
    async stop() {
      process.kill(-child.pid);
      await exited;
      // A helper may still be writing its last file into the profile.
      rmSync(profile.dir, { recursive: true, force: true, maxRetries: 10 });
    },
  };
}

/** Sets the built document into the browser's one blank page, over a connection of its own that then lets go. */
async function loadFromString(endpoint) {
  const browser = await chromium.connectOverCDP(endpoint);
  const [page] = browser.contexts()[0].pages();
  const session = await page.context().newCDPSession(page);
  const { frameTree } = await session.send('Page.getFrameTree');
  await session.send('Page.setDocumentContent', { frameId: frameTree.frame.id, html: readFileSync(documentPath, 'utf8') });
  assert.equal(await page.title(), pageTitle);
  assert.equal(page.url(), 'about:blank', 'the page keeps its blank origin, as NavigateToString gives it');
  await browser.close();
}

test('the view\'s flows drive a page loaded from a string and reached over the DevTools protocol', { timeout: 10 * 60000 }, async (t) => {
  const browser = await chromiumWithPort();
  try {
    await loadFromString(browser.endpoint);
    assert.ok(browser.running(), 'letting go leaves the browser running');
    const view = await connectView(browser.endpoint);
    t.diagnostic(`engine ${view.version}`);
    try {
      await runViewFlows(t, view.page);
    } finally {
      await view.close();
    }
    assert.ok(browser.running(), 'the driver leaves the view\'s browser running, for the window to be closed by its user');
  } finally {
    await browser.stop();
  }
});
