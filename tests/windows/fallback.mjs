// The fallback under Wine: no WebView2Loader.dll in the system folder and
// no runtime registered, so the built-in loader finds nothing.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { afterEach, beforeEach, describe, test } from 'node:test';

import {
  documentPath, limit, localAppData, messageBoxTitle, openedLog, pageFile, pageUrlSeen, prefix,
  sleep, startLauncher, stopStrayLaunchers, user, waitFor, waitForWindow, xdotool,
} from './support/wine.mjs';

export function clearFallback() {
  rmSync(join(localAppData, 'Cadrix'), { recursive: true, force: true });
  rmSync(openedLog, { force: true });
}

/** A file named Cadrix where the page folder goes: the fallback ends at its message box. */
export function blockFallback() {
  mkdirSync(localAppData, { recursive: true });
  writeFileSync(join(localAppData, 'Cadrix'), 'in the way');
}

/** Waits for the fallback's message box, dismisses it with Return, and gives the exit. */
export async function dismissMessageBox(launcher) {
  const box = await waitForWindow(messageBoxTitle);
  assert.ok(launcher.running, 'the launcher waits while the box is up');
  // A key sent the moment the box appears can come before it takes input,
  // and an inactive box ignores keys: activate it with a click on its text.
  const exited = Symbol('exited');
  for (let attempt = 0; attempt < 20; ++attempt) {
    await xdotool('mousemove', '--window', box, '20', '10', 'click', '1').catch(() => {});
    await xdotool('key', '--window', box, 'Return').catch(() => {});
    if ((await Promise.race([launcher.exit.then(() => exited), sleep(500)])) === exited) break;
  }
  return launcher.exit;
}

export function fallbackTests() {
  describe('fallback to the default browser', () => {
    beforeEach(clearFallback);
    afterEach(stopStrayLaunchers);

    test('writes the page file into local app data, hands the shell its file URL and exits 0', limit, async () => {
      // An older page file is replaced.
      mkdirSync(dirname(pageFile), { recursive: true });
      writeFileSync(pageFile, 'an older page that is longer than nothing');
      const launcher = startLauncher();
      const { code } = await launcher.exit;
      assert.equal(code, 0);
      assert.ok(readFileSync(pageFile).equals(readFileSync(documentPath)), 'the page file equals the built document');
      const url = await waitFor('the opener to be called', pageUrlSeen);
      assert.equal(url.trim(), `file://${prefix}/dosdevices/c:/users/${user}/AppData/Local/Cadrix/Cadrix.html`);
      assert.deepEqual(launcher.record(), [], 'no loader double took part');
    });

    const blocked = [
      ['a file named Cadrix stands where the page folder goes', blockFallback],
      // Wine run as root writes even a read-only file; a folder it cannot replace.
      ['the page file cannot be written', () => mkdirSync(pageFile, { recursive: true })],
    ];
    for (const [name, arrange] of blocked) {
      test(`shows the message box and exits 0 when ${name}`, limit, async () => {
        arrange();
        const { code } = await dismissMessageBox(startLauncher());
        assert.equal(code, 0);
        assert.equal(existsSync(openedLog), false, 'the shell was not asked');
      });
    }
  });
}
