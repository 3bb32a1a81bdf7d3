// The window on a screen smaller than it, 1366 × 768, as many laptops have:
// still centred across, but its title bar on the screen, where the user
// can take hold of it and move the window.
import assert from 'node:assert/strict';
import { copyFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { waitFor } from '../../support/screen.mjs';
import { doubles, limit, mainWindowTitle, wineSession } from '../../support/wine.mjs';
import { viewShown } from './view.mjs';

const session = wineSession('small-screen', { screen: '1366x768' });
const systemLoader = join(session.system32, 'WebView2Loader.dll');
before(async () => {
  await session.setUp();
  // With no window manager on the screen, Wine moves a window it leaves to
  // one by asking one: unmanaged, Wine moves it itself, as Windows does.
  await session.wine('reg', 'add', 'HKCU\\Software\\Wine\\X11 Driver', '/v', 'Managed', '/d', 'N', '/f');
  copyFileSync(doubles.systemLoader, systemLoader);
}, { timeout: 120000 });
after(async () => {
  rmSync(systemLoader, { force: true });
  await session.tearDown();
});

const windowLine = (launcher) => launcher.record().find((line) => line.startsWith('window '));
const field = (line, name) => line.match(new RegExp(` ${name}=(\\S*)`))?.[1];

test('the window opens at (123, 0) on a 1366 × 768 screen, and a drag on its title bar moves it', limit, async () => {
  const launcher = session.startLauncher();
  await viewShown(session, launcher);
  const line = windowLine(launcher);
  // Wine on a screen with no window manager: no taskbar, the whole screen is work area.
  assert.equal(field(line, 'workArea'), '0,0,1366,768');
  // The system makes the window no taller than the screen and its frame.
  assert.equal(field(line, 'rect'), '123,0,1120,780', 'centred across, the top edge at the top of the screen');

  // Halfway along the caption, a few pixels below the top edge. The window's
  // first show told the view of its place too, so only a later word counts.
  const moves = () => launcher.record().filter((entry) => entry.startsWith('NotifyParentWindowPositionChanged')).length;
  const before = moves();
  await session.xdotool('mousemove', '683', '10', 'mousedown', '1');
  await session.xdotool('mousemove', '583', '60');
  await session.xdotool('mousemove', '483', '110', 'mouseup', '1');
  await waitFor('the move to reach the view', () => moves() > before);

  // The window moved with the pointer, as Wine's X window follows it in
  // its own time; on its own (an unmanaged X window) it has the keyboard
  // too, so Alt+F4 goes to it as typed.
  const moved = await session.waitForWindow(mainWindowTitle);
  await waitFor('the window where the pointer let go', async () =>
    /Position: -77,100 /.test(await session.xdotool('getwindowgeometry', moved)), 10000);
  await session.xdotool('key', 'alt+F4');
  const { code } = await launcher.exit;
  assert.equal(code, 0);
});
