// The fallback under Wine: no WebView2Loader.dll in the system folder and
// no runtime registered, so the built-in loader finds nothing.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { afterEach, beforeEach, describe, test } from 'node:test';

import { documentPath } from '../../support/paths.mjs';
import { limit } from '../../support/wine.mjs';

/** Takes away what an earlier fallback left in the session. */
export function clearFallback(session) {
  rmSync(join(session.localAppData, 'Cadrix'), { recursive: true, force: true });
  rmSync(session.openedLog, { force: true });
}

/** A file named Cadrix where the page folder goes: the fallback ends at its message box. */
export function blockFallback(session) {
  mkdirSync(session.localAppData, { recursive: true });
  writeFileSync(join(session.localAppData, 'Cadrix'), 'in the way');
}

export function fallbackTests(session) {
  const { pageFile, prefix, user } = session;

  describe('fallback to the default browser', () => {
    beforeEach(() => clearFallback(session));
    afterEach(session.stopStrayLaunchers);

    test('writes the page file into local app data, hands the shell its file URL and exits 0', limit, async () => {
      // An older page file is replaced.
      mkdirSync(dirname(pageFile), { recursive: true });
      writeFileSync(pageFile, 'an older page that is longer than nothing');
      const launcher = session.startLauncher();
      const { code } = await launcher.exit;
      assert.equal(code, 0);
      assert.ok(readFileSync(pageFile).equals(readFileSync(documentPath)), 'the page file equals the built document');
      assert.equal(await session.opened(), `file://${prefix}/dosdevices/c:/users/${user}/AppData/Local/Cadrix/Cadrix.html`);
      assert.deepEqual(launcher.record(), [], 'no loader double took part');
    });

    const blocked = [
      ['a file named Cadrix stands where the page folder goes', () => blockFallback(session)],
      // Wine run as root writes even a read-only file; a folder it cannot replace.
      ['the page file cannot be written', () => mkdirSync(pageFile, { recursive: true })],
    ];
    for (const [name, arrange] of blocked) {
      test(`shows the message box and exits 0 when ${name}`, limit, async () => {
        arrange();
        const { code } = await session.dismissMessageBox(session.startLauncher());
        assert.equal(code, 0);
        assert.equal(existsSync(session.openedLog), false, 'the shell was not asked');
      });
    }
  });
}
