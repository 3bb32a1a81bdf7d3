// The package as a user meets it, on this machine as root (as CI runs):
// installed with apt-get install ./cadrix_….deb, started from its menu
// entry's command on an X screen, the page seen with the package's icon on
// its window, and purged with none of its files left behind. The window's
// picture is the AppStream screenshot (build/screenshots/cadrix.png).
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readlinkSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { test } from 'node:test';
import { promisify } from 'node:util';

import {
  closeWindow, expectedColours, privateHome, settledColours, startDesktop, startProgram,
} from '../support/desktop.mjs';
import { buildPackage, debListing } from '../support/package.mjs';
import { root } from '../support/paths.mjs';
import { waitForWindow } from '../support/screen.mjs';

const run = promisify(execFile);
const title = '栎盏 · 图片等比缩放';
const screenshot = join(root, 'build/screenshots/cadrix.png');
const asRoot = process.getuid() === 0;
const display = asRoot ? await startDesktop() : null;

// Window-relative points of the page at 1120 px wide, as the host window tests read them.
const pagePoints = [
  { what: 'logo mark', at: [50, 25], colour: '5945DF' },
  { what: 'header bar', at: [300, 30], colour: 'FFFFFF' },
  { what: 'page background', at: [600, 100], colour: 'F6F7FB' },
  { what: 'run button, disabled', at: [735, 705], colour: 'E5E6EF' },
];

const apt = (folder, ...args) => run('apt-get', ['-y', '-q', '-o', 'DPkg::Lock::Timeout=600', ...args],
  { cwd: folder, env: { ...process.env, DEBIAN_FRONTEND: 'noninteractive' } });
const installed = async () => {
  const { stdout } = await run('dpkg-query', ['-W', '-f=${db:Status-Abbrev}', 'cadrix']).catch(() => ({ stdout: '' }));
  return stdout.trim();
};

/** The window's icons as GTK set them (_NET_WM_ICON): {width, height, pixels}, pixels as 0xAARRGGBB. */
async function windowIcons(window) {
  const { stdout } = await run('xprop', ['-id', window, '-notype', '-f', '_NET_WM_ICON', '32c', '_NET_WM_ICON'],
    { env: { ...process.env, DISPLAY: display } });
  const numbers = (stdout.split('=')[1] ?? '').split(',').map(Number).filter(Number.isFinite);
  const icons = [];
  for (let at = 0; at + 2 <= numbers.length;) {
    const [width, height] = numbers.slice(at, at + 2);
    icons.push({ width, height, pixels: numbers.slice(at + 2, at + 2 + width * height) });
    at += 2 + width * height;
  }
  return icons;
}

test('installed with apt-get, started from its menu entry, shows the page with its icon, and purges clean',
  { skip: !asRoot && 'installing a package needs root, as CI has it', timeout: 600000 }, async (t) => {
    if (await installed()) {
      t.diagnostic(`a cadrix package was installed (${await installed()}), left by an earlier run: purged first`);
      await apt('/', 'purge', 'cadrix');
    }
    const { deb, folder, name } = await buildPackage(t);
    const listing = debListing(deb);
    const files = listing.filter(({ mode }) => !mode.startsWith('d')).map(({ path }) => path);
    const newFolders = listing.filter(({ mode, path }) => mode.startsWith('d') && !existsSync(path)).map(({ path }) => path);

    await apt(folder, 'install', `./${name}`);
    t.after(async () => (await installed()) && apt('/', 'purge', 'cadrix'));
    assert.equal(await installed(), 'ii');
    assert.deepEqual(files.filter((path) => !existsSync(path)), [], 'every file of the package is in place');

    const entry = readFileSync('/usr/share/applications/cadrix.desktop', 'utf8');
    const [command, ...args] = entry.match(/^Exec=(.*)$/m)[1].split(' ');
    const desk = privateHome(t, display);
    const program = startProgram(t, command, args, desk.env);
    const window = await waitForWindow(display, title);
    assert.equal(readlinkSync(`/proc/${program.pid}/exe`), '/usr/bin/cadrix');
    assert.deepEqual(await settledColours(display, window, pagePoints), expectedColours(pagePoints));

    // GTK found the package's icon in the theme by the name the window asks for.
    const icons = await windowIcons(window);
    assert.ok(icons.length > 0, 'the window has an icon');
    for (const { width, height, pixels } of icons) {
      const edge = pixels[Math.floor(height / 2) * width + Math.round(width * 0.15)];
      assert.equal((edge >>> 0).toString(16), 'ff5945df', `the ${width} × ${height} icon is the logo's violet`);
    }

    mkdirSync(dirname(screenshot), { recursive: true });
    await run('import', ['-window', window, screenshot], { env: { ...process.env, DISPLAY: display } });

    await closeWindow(display, window);
    const { code, signal } = await program.exited;
    assert.deepEqual({ code, signal }, { code: 0, signal: null });

    await apt(folder, 'purge', 'cadrix');
    assert.equal(await installed(), '');
    assert.deepEqual(files.filter((path) => existsSync(path)), [], 'no file of the package is left');
    assert.deepEqual(newFolders.filter((path) => existsSync(path)), [], 'nor a folder that it made');
  });
