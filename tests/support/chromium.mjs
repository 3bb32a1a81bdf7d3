// Starts Debian's Chromium through playwright-core and opens the built
// document from its file, as the fallback's default browser would.
import { chromium } from 'playwright-core';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

export const root = join(dirname(fileURLToPath(import.meta.url)), '../..');
export const documentPath = join(root, 'build/page/cadrix.html');
export const documentUrl = pathToFileURL(documentPath).href;

function chromiumPath() {
  if (process.env.CHROMIUM && existsSync(process.env.CHROMIUM)) return process.env.CHROMIUM;
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('which', [name], { encoding: 'utf8' }).trim();
    } catch { /* try the next name */ }
  }
  throw new Error('no chromium on PATH; run scripts/setup.sh');
}

/** @param {{args?: string[]}} [options] */
export async function launch(options = {}) {
  const args = [
    '--disable-background-networking',
    '--disable-component-update',
    '--no-first-run',
    ...(options.args ?? []),
  ];
  // Chromium refuses to start as root without it; users never run as root.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return chromium.launch({ executablePath: chromiumPath(), args, headless: true });
}

/**
 * Opens the built document in a fresh context.
 * @param {import('playwright-core').Browser} browser
 * @param {{width?: number, height?: number}} [size]
 */
export async function openDocument(browser, { width = 1280, height = 900 } = {}) {
  const context = await browser.newContext({ viewport: { width, height }, acceptDownloads: true });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error));
  await page.goto(documentUrl);
  return { context, page, errors };
}
