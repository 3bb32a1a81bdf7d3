// The browser view, through a loader double in the prefix's system32 (or a
// runtime double found by the built-in loader): every call it gets is
// recorded, in order.
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { after, afterEach, before, beforeEach, describe, test } from 'node:test';

import { documentPath } from '../../support/paths.mjs';
import { waitFor } from '../../support/screen.mjs';
import { doubles, limit, mainWindowTitle, messageBoxTitle } from '../../support/wine.mjs';
import { blockFallback, clearFallback } from './fallback.mjs';

const WS_OVERLAPPEDWINDOW = 0xcf0000;
// Added by the system itself to every shown overlapped window.
const WS_VISIBLE = 0x10000000;
const WS_CLIPSIBLINGS = 0x04000000;
const WS_EX_WINDOWEDGE = 0x100;
/** The data folder the launcher gives the view in `session`. */
export const dataFolderIn = (session) => `${session.windowsLocalAppData}\\Cadrix\\WebView2`;

const field = (line, name) => line.match(new RegExp(`(?:^| )${name}=(\\S*)`))?.[1];
const indexOf = (record, start) => record.findIndex((line) => line.startsWith(start));
const linesOf = (record, start) => record.filter((line) => line.startsWith(start));

/** Waits for the document to reach the view and for its window. */
export async function viewShown(session, launcher) {
  await waitFor('the document in the view', () => indexOf(launcher.record(), 'NavigateToString') >= 0);
  return session.waitForWindow(mainWindowTitle);
}

/** Closes the window as a user would (Alt+F4) and gives the exit. */
export async function closeWindow(session, launcher, window) {
  await session.xdotool('key', '--window', window, 'alt+F4');
  return launcher.exit;
}

/** What every successful view set-up must show in the doubles' record. */
export function assertViewMadeAsAsked(record) {
  assert.deepEqual(record.filter((line) => line.startsWith('unexpected')), [], 'only the expected slots were called');

  const [window] = linesOf(record, 'window ');
  assert.ok(window, 'the window was recorded when the controller was asked for');
  assert.equal(window.match(/caption=(.*) rect=/)[1], mainWindowTitle);
  assert.equal(field(window, 'rect'), '400,125,1120,830');
  const style = Number(field(window, 'style'));
  assert.equal(style & ~(WS_VISIBLE | WS_CLIPSIBLINGS), WS_OVERLAPPEDWINDOW);
  assert.equal(Number(field(window, 'exstyle')) & ~WS_EX_WINDOWEDGE, 0, 'no extended style of its own');
  for (const [name, value] of [['menu', '0'], ['icon', '0'], ['owner', '0'], ['visible', '1'], ['focus', '1']])
    assert.equal(field(window, name), value, name);

  assert.ok(record.includes('apartment single-threaded'), 'the view is made in a single-threaded apartment');

  // Both handlers answer their own IID and IUnknown, and nothing else.
  const handlers = linesOf(record, 'handler ');
  assert.equal(handlers.length, 2);
  for (const line of handlers) assert.match(line, /^handler own=0x00000000 unknown=0x00000000 other=0x80004002 otherCleared=1$/);

  const menus = record.indexOf('put_AreDefaultContextMenusEnabled 0');
  const devTools = record.indexOf('put_AreDevToolsEnabled 0');
  const navigate = indexOf(record, 'NavigateToString');
  assert.ok(menus >= 0 && devTools > menus && navigate > devTools,
    'context menus off, then developer tools off, then the document');
  assert.equal(linesOf(record, 'NavigateToString').length, 1);

  const bounds = linesOf(record, 'put_Bounds');
  assert.ok(bounds.length > 0 && indexOf(record, 'put_Bounds') < navigate, 'the view fills the window before the document');
  for (const line of bounds) assert.equal(field(line, 'bounds'), field(line, 'client'));
  assert.ok(indexOf(record, 'MoveFocus reason=0') > indexOf(record, 'get_CoreWebView2'),
    'the focus activation asked for moves into the view once it exists');
}

export function viewTests(session) {
  const { pageFile, waitForWindow, windowsNamed, xdotool } = session;
  const dataFolder = dataFolderIn(session);

  describe('the browser view through the system folder\'s WebView2Loader.dll', () => {
    const planted = join(session.system32, 'WebView2Loader.dll');
    before(() => copyFileSync(doubles.systemLoader, planted));
    after(() => rmSync(planted));
    beforeEach(() => clearFallback(session));
    afterEach(session.stopStrayLaunchers);

    test('shows the document in a window made as asked, follows resizing and activation, exits 0 when closed', limit, async () => {
      const launcher = session.startLauncher({ args: ['--debug', 'https://example.com/'] });
      const window = await viewShown(session, launcher);
      const record = launcher.record();
      assert.equal(record[0], 'GetAvailableCoreWebView2BrowserVersionString folder=(null)');
      assert.equal(record[1], `CreateCoreWebView2EnvironmentWithOptions folder=(null) dataFolder=${dataFolder} options=null`);
      assertViewMadeAsAsked(record);
      assert.ok(launcher.document().equals(readFileSync(documentPath)), 'the view got the built document');

      await xdotool('windowsize', window, '900', '700');
      await waitFor('bounds after the resize', () =>
        launcher.record().some((line) => line.startsWith('put_Bounds') && field(line, 'client') === '0,0,900,700'));
      await xdotool('windowmove', window, '960', '300');
      await waitFor('the move to be passed on', () =>
        indexOf(launcher.record(), 'NotifyParentWindowPositionChanged') >= 0);

      // Away to another window and back: the focus goes into the view again.
      // The other window is a second launcher's message box (no runtime, and
      // its page folder blocked), started now so that nothing else changes.
      blockFallback(session);
      const second = session.startLauncher({ mode: 'probe-missing' });
      const box = await waitForWindow(messageBoxTitle);
      const focusMoves = () => linesOf(launcher.record(), 'MoveFocus reason=0').length;
      await xdotool('mousemove', '--window', box, '20', '10', 'click', '1');
      const movesWhileAway = focusMoves();
      await xdotool('mousemove', '--window', window, '600', '300', 'click', '1');
      await waitFor('focus to move in again', () => focusMoves() > movesWhileAway);
      assert.equal((await session.dismissMessageBox(second)).code, 0);

      const { code, stderr } = await closeWindow(session, launcher, window);
      assert.equal(code, 0);
      assert.equal(stderr, '');
      const last = launcher.record();
      assertViewMadeAsAsked(last);
      assert.ok(last.includes('Close'), 'the view is closed with its window');
      assert.equal(last.at(-1), 'references Environment=0 Controller=0 WebView=0 Settings=0',
        'every reference the launcher took was given back');
      assert.equal(existsSync(pageFile), false, 'no fallback of its own');
    });

    const absent = [
      ['the loader reports file-not-found', 'probe-missing'],
      ['the loader reports another failure', 'probe-fails'],
      ['an older loader reports success with no version', 'probe-null'],
    ];
    for (const [name, mode] of absent) {
      test(`takes the fallback with no window when ${name}`, limit, async () => {
        const launcher = session.startLauncher({ mode });
        const { code } = await launcher.exit;
        assert.equal(code, 0);
        assert.deepEqual(launcher.record(), ['GetAvailableCoreWebView2BrowserVersionString folder=(null)']);
        assert.ok(readFileSync(pageFile).equals(readFileSync(documentPath)));
      });
    }

    test('takes the fallback with the empty window still on screen when creation is refused at once', limit, async () => {
      // The fallback's own failure keeps the process, and so the window, up.
      blockFallback(session);
      const launcher = session.startLauncher({ mode: 'create-refused' });
      await waitForWindow(messageBoxTitle);
      assert.equal((await windowsNamed(mainWindowTitle)).length, 1, 'the empty window is still there');
      const { code } = await session.dismissMessageBox(launcher);
      assert.equal(code, 0);
      const record = launcher.record();
      assert.equal(indexOf(record, 'CreateCoreWebView2EnvironmentWithOptions'), 1);
      assert.equal(record.length, 2, 'nothing after the refusal');
    });

    const failures = [
      ['the environment completes with a failure', 'environment-fails'],
      ['the controller completes with a failure', 'controller-fails'],
      ['the settings cannot be read', 'settings-fails'],
      ['context menus cannot be turned off', 'menus-fails'],
      ['developer tools cannot be turned off', 'devtools-fails'],
    ];
    for (const [name, mode] of failures) {
      test(`exits 1 at once with one line on stderr, no message box and nothing written, when ${name}`, limit, async () => {
        const launcher = session.startLauncher({ mode });
        const { code, stderr } = await launcher.exit;
        assert.equal(code, 1);
        assert.equal(stderr.split('\n').filter(Boolean).length, 1, `one diagnostic line, got: ${stderr}`);
        assert.equal(indexOf(launcher.record(), 'NavigateToString'), -1);
        assert.equal(existsSync(pageFile), false);
        assert.deepEqual(await windowsNamed(messageBoxTitle), []);
      });
    }

    test('ends with no page and no fallback when the window is closed while the view is being made', limit, async () => {
      const launcher = session.startLauncher({ mode: 'controller-waits' });
      await waitFor('the controller to be asked for', () => indexOf(launcher.record(), 'CreateCoreWebView2Controller') >= 0);
      const window = await waitForWindow(mainWindowTitle);
      const { code } = await closeWindow(session, launcher, window);
      assert.equal(code, 0);
      assert.equal(indexOf(launcher.record(), 'NavigateToString'), -1);
      // The launcher, the only writer of the page file, has ended.
      assert.equal(existsSync(pageFile), false);
      assert.deepEqual(await windowsNamed(messageBoxTitle), []);
    });
  });
}
