// Starts Debian's Chromium through playwright-core.
import { chromium } from 'playwright-core';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';

/** Debian's Chromium, or the one CHROMIUM names. */
export function chromiumPath() {
  if (process.env.CHROMIUM && existsSync(process.env.CHROMIUM)) return process.env.CHROMIUM;
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('which', [name], { encoding: 'utf8' }).trim();
    } catch { /* try the next name */ }
  }
  throw new Error('no chromium on PATH; run make setup');
}

/** @param {{args?: string[], display?: string}} [options] with `display`, headful on that X screen */
export async function launch(options = {}) {
  const args = [
    '--disable-background-networking',
    '--disable-component-update',
    '--no-first-run',
    ...(options.args ?? []),
  ];
  // Chromium refuses to start as root without it; users never run as root.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const display = options.display ? { headless: false, env: { ...process.env, DISPLAY: options.display } } : { headless: true };
  return chromium.launch({ executablePath: chromiumPath(), args, ...display });
}
