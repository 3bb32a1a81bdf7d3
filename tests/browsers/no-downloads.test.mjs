// The browsers are Debian's: no dependency may fetch one of its own when
// `npm ci` installs it. npm marks every package that runs a script at
// install time in the lock file.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { root } from '../support/paths.mjs';

const lock = JSON.parse(readFileSync(join(root, 'package-lock.json'), 'utf8'));

test('no locked package runs a script at install time', () => {
  const scripted = Object.entries(lock.packages).filter(([, entry]) => entry.hasInstallScript).map(([path]) => path);
  assert.deepEqual(scripted, []);
});

test('only the browser-less drivers are locked', () => {
  // `puppeteer` and `playwright` fetch browsers of their own on first use; their -core twins never do.
  const fetching = Object.keys(lock.packages).filter((path) => /(^|\/)node_modules\/(puppeteer|playwright)$/.test(path));
  assert.deepEqual(fetching, []);
  for (const name of ['playwright-core', 'puppeteer-core', 'selenium-webdriver']) {
    assert.ok(lock.packages[`node_modules/${name}`], `${name} is locked`);
  }
});
