// The WebView2 view's page, reached over the DevTools protocol with
// playwright-core's connectOverCDP: the page the launcher loaded, found by
// its title, watched from now on (tests/support/page.mjs) and driven
// through the adapter of tests/support/browsers.mjs.
import { chromium } from 'playwright-core';

import { playwrightPage } from '../support/browsers.mjs';
import { watch } from '../support/page.mjs';
import { waitFor } from '../support/screen.mjs';

export const pageTitle = '栎盏 · 图片等比缩放';

/** Connects to `endpoint` (http://127.0.0.1:⟨port⟩) and gives the page, the engine's version and a close(). */
export async function connectView(endpoint) {
  const browser = await chromium.connectOverCDP(endpoint);
  try {
    const page = await waitFor(`a page titled ${pageTitle}`, async () => {
      for (const context of browser.contexts()) {
        for (const candidate of context.pages()) if ((await candidate.title()) === pageTitle) return candidate;
      }
      return null;
    }, 30000);
    // Loaded before anyone could watch it: the watcher starts now.
    const handle = playwrightPage(page, async () => {});
    await handle.evaluate(watch);
    await waitFor('the start state', () => handle.evaluate(() => document.getElementById('summary').textContent !== ''), 20000);
    // Connecting over CDP leaves the browser running: close() only lets go.
    return { page: handle, version: browser.version(), close: () => browser.close() };
  } catch (error) {
    await browser.close();
    throw error;
  }
}
