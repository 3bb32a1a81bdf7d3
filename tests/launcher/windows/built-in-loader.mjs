// The built-in loader, with no WebView2Loader.dll anywhere it may look: the
// runtime is found through the registry values and folders the test makes.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, afterEach, before, beforeEach, describe, test } from 'node:test';

import { documentPath } from '../../support/paths.mjs';
import { doubles, limit, mainWindowTitle, messageBoxTitle, toWindowsPath } from '../../support/wine.mjs';
import { blockFallback, clearFallback } from './fallback.mjs';
import { table } from './loaders.mjs';
import { runtimeDll, runtimes } from './runtimes.mjs';
import { assertViewMadeAsAsked, closeWindow, dataFolderIn, viewShown } from './view.mjs';

const creationLine = (record) => record.find((line) => line.startsWith('CreateWebViewEnvironmentWithOptionsInternal'));

export function builtInLoaderTests(session) {
  const { driveC, pageFile, waitForWindow, windowsNamed } = session;
  const dataFolder = dataFolderIn(session);
  const { install, removeAll } = runtimes(session);

  describe('the built-in loader', () => {
    before(session.mapShare);
    beforeEach(() => clearFallback(session));
    afterEach(session.stopStrayLaunchers);
    afterEach(removeAll);
    after(removeAll);

    const found = [
      ['a machine-wide release runtime', [
        { scope: 'HKLM', channel: 'stable', folder: 'C:\\runtimes\\a\\120.0.2210.91', dll: doubles.runtime }],
        'C:\\runtimes\\a\\120.0.2210.91'],
      ['the machine-wide runtime before a newer per-user one', [
        { scope: 'HKLM', channel: 'stable', folder: 'C:\\runtimes\\a\\120.0.0.0', dll: doubles.runtime },
        { scope: 'HKCU', channel: 'stable', folder: 'C:\\runtimes\\b\\130.0.0.0', dll: doubles.runtime }],
        'C:\\runtimes\\a\\120.0.0.0'],
      ['a per-user runtime when the machine-wide one is too old', [
        { scope: 'HKLM', channel: 'stable', folder: 'C:\\runtimes\\a\\86.0.615.0', dll: doubles.runtime },
        { scope: 'HKCU', channel: 'stable', folder: 'C:\\runtimes\\b\\100.0.0.0', dll: doubles.runtime }],
        'C:\\runtimes\\b\\100.0.0.0'],
      ['the release channel before a newer preview', [
        { scope: 'HKLM', channel: 'canary', folder: 'C:\\runtimes\\a\\200.0.0.0', dll: doubles.runtime },
        { scope: 'HKCU', channel: 'stable', folder: 'C:\\runtimes\\b\\100.0.0.0', dll: doubles.runtime }],
        'C:\\runtimes\\b\\100.0.0.0'],
      ['a valid value past an unusable one', [
        { scope: 'HKLM', channel: 'stable', folder: 'C:\\runtimes\\a\\130.0.0.0', dll: null },
        { scope: 'HKCU', channel: 'stable', folder: 'C:\\runtimes\\b\\100.0.0.0', dll: doubles.runtime }],
        'C:\\runtimes\\b\\100.0.0.0'],
    ];
    for (const [name, entries, chosen] of found) {
      test(`runs the view end to end through ${name}`, limit, async () => {
        await install(entries);
        const launcher = session.startLauncher();
        const window = await viewShown(session, launcher);
        assert.equal(creationLine(launcher.record()),
          `CreateWebViewEnvironmentWithOptionsInternal first=1 runtimeType=0 dataFolder=${dataFolder} options=null handlerFrom=cadrix.exe module=${chosen}\\${runtimeDll}`);
        assertViewMadeAsAsked(launcher.record());
        assert.ok(launcher.document().equals(readFileSync(documentPath)));
        const { code } = await closeWindow(session, launcher, window);
        assert.equal(code, 0);
        assert.equal(existsSync(pageFile), false);
      });
    }

    // The loader table owns the set-ups in which the built-in loader finds no
    // runtime (the relative ones would resolve against the working folder,
    // where a runtime DLL waits); what it does not check is the screen. A
    // file in the page folder's place stops the fallback at its message box,
    // so what is on screen then tells whether the probe found a runtime.
    const refused = table.filter((row) => !row.policies && !row.env && (row.both ?? row.builtIn).probe.includes('version=(null)'));
    for (const { name, runtimes: entries } of refused) {
      test(`finds no runtime and opens no window: ${name}`, limit, async () => {
        await install(entries);
        blockFallback(session);
        const launcher = session.startLauncher();
        await waitForWindow(messageBoxTitle);
        assert.deepEqual(await windowsNamed(mainWindowTitle), [], 'no window');
        const { code } = await session.dismissMessageBox(launcher);
        assert.equal(code, 0);
        assert.deepEqual(launcher.record(), [], 'no runtime DLL was called');
      });
    }

    test('takes the fallback, its empty window still up, when the runtime DLL lacks the creation export', limit, async () => {
      const folder = 'C:\\runtimes\\a\\120.0.0.0';
      await install([{ scope: 'HKLM', channel: 'stable', folder, dll: doubles.plantedLoader }]);
      blockFallback(session);
      const loaded = join(driveC, 'runtimes/loaded-marker');
      const launcher = session.startLauncher({ env: { CADRIX_PLANTED_MARKER: toWindowsPath(loaded) } });
      await waitForWindow(messageBoxTitle);
      assert.equal((await windowsNamed(mainWindowTitle)).length, 1, 'the empty window');
      const { code } = await session.dismissMessageBox(launcher);
      assert.equal(code, 0);
      assert.ok(existsSync(loaded), 'the registered DLL itself was loaded');
    });
  });
}
