// The host launcher with a display: the page in its own WebKitGTK window on
// a private Xvfb screen, as a user works with it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import {
  albumZip, click, closeWindow, expectedColours, geometry, pickInFileChooser, startProgram, listTree, privateHome, settledColours, startDesktop,
  typeKeys,
} from '../../support/desktop.mjs';
import { hostBinary as binary } from '../../support/host.mjs';
import { waitFor, waitForWindow } from '../../support/screen.mjs';

const title = '栎盏 · 图片等比缩放';

const display = await startDesktop();

// Window-relative points of the page at 1120 px wide, read off a screenshot,
// with the colours the style sheet gives them.
const pagePoints = [
  { what: 'logo mark', at: [50, 25], colour: '5945DF' },
  { what: 'header bar', at: [300, 30], colour: 'FFFFFF' },
  { what: 'page background', at: [600, 100], colour: 'F6F7FB' },
  { what: 'run button, disabled', at: [735, 705], colour: 'E5E6EF' },
  { what: 'run button, far corner', at: [1035, 735], colour: 'E5E6EF' },
];

test('shows the page in a centred 1120 × 830 window that closes with exit status 0', async (t) => {
  const desk = privateHome(t, display);
  const program = startProgram(t, binary, [], desk.env);
  const window = await waitForWindow(display, title);
  assert.deepEqual(await geometry(display, window), { x: 400, y: 125, width: 1120, height: 830 });

  // The run button settles only once the controller has written the summary above it.
  assert.deepEqual(await settledColours(display, window, pagePoints), expectedColours(pagePoints));

  await closeWindow(display, window);
  const { code, signal } = await program.exited;
  assert.deepEqual({ code, signal }, { code: 0, signal: null });
  // The view's data stays in memory: nothing in the shared places WebKit or
  // a program named cadrix would use.
  const written = [join('.local', 'share'), '.cache']
    .filter((folder) => existsSync(join(desk.home, folder)))
    .flatMap((folder) => listTree(join(desk.home, folder)).map((path) => join(folder, path)));
  assert.deepEqual(written.filter((path) => /cadrix|webkit|栎盏/i.test(path)), []);
  assert.equal(existsSync(join(desk.home, 'Cadrix')), false);
});

// The run button once a batch is in.
const runEnabled = [{ what: 'run button, enabled', at: [735, 705], colour: '5843DF' }];

// The help dialog open over the dimmed page, blended as the engine blends
// on the CPU (#16173566 over #f6f7fb).
const helpPoints = [
  { what: 'dialog', at: [560, 140], colour: 'FFFFFF' },
  { what: 'backdrop over the page background', at: [600, 100], colour: '9C9DAB' },
];

test('keys reach the page without a click; a right-click opens no menu and the inspector keys open nothing', async (t) => {
  const program = startProgram(t, binary, [], privateHome(t, display).env);
  const window = await waitForWindow(display, title);
  assert.deepEqual(await settledColours(display, window, pagePoints), expectedColours(pagePoints));
  // A right-click in the header, before the help button in tab order. A
  // context menu or the inspector would take the keys that follow, and Tab,
  // Return would not open the help dialog.
  await click(display, window, [300, 30], 3);
  await typeKeys(display, window, ['ctrl+shift+i', 'F12', 'Tab', 'Return']);
  assert.deepEqual(await settledColours(display, window, helpPoints), expectedColours(helpPoints));
  await closeWindow(display, window);
  assert.equal((await program.exited).code, 0);
});

test('a batch picked in the window lands in ~/Downloads as the page\'s ZIP', async (t) => {
  const desk = privateHome(t, display);
  mkdirSync(join(desk.home, 'Downloads'));
  const batch = albumZip(desk.folder);

  const program = startProgram(t, binary, [], desk.env);
  const window = await waitForWindow(display, title);
  assert.deepEqual(await settledColours(display, window, pagePoints), expectedColours(pagePoints));
  await click(display, window, [358, 613]); // 选择文件
  await pickInFileChooser(display, batch);
  assert.deepEqual(await settledColours(display, window, runEnabled), expectedColours(runEnabled));
  await click(display, window, [885, 720]); // 缩放并下载 ZIP
  const download = join(desk.home, 'Downloads', '栎盏-2张.zip');
  await waitFor(download, () => existsSync(download));
  await closeWindow(display, window);
  assert.equal((await program.exited).code, 0);

  // 20 cm on the long side at 300 DPI: 20 ÷ 2.54 × 300 = 2362.2 → 2362 px;
  // the short side 2362 × 3 ÷ 4 = 1771.5 → 1772 px.
  const unpacked = join(desk.folder, 'unpacked');
  execFileSync('unzip', ['-q', download, '-d', unpacked]);
  const described = ['a.png', 'b.jpg'].map((name) => execFileSync('identify',
    ['-units', 'PixelsPerInch', '-format', '%f %wx%h %x', join(unpacked, '相册', name)], { encoding: 'utf8' }));
  assert.deepEqual(described, ['a.png 2362x1772 300', 'b.jpg 1772x2362 300']);
});

test('ends with status 1 and one line when the view cannot be set up', async (t) => {
  const desk = privateHome(t, display);
  // The engine compiles the network guard in a folder under TMPDIR.
  const env = { ...desk.env, TMPDIR: join(desk.folder, 'missing') };
  const { code, stderr } = await startProgram(t, binary, [], env).exited;
  assert.equal(code, 1);
  assert.match(stderr, /^cadrix: the view's network guard could not be made: [^\n]+\n$/);
});
