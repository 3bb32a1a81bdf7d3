// A Linux desktop for the host window tests: a private X screen, a private
// home, programs started on it, and their windows looked at, typed into and
// closed as a user would.
import { execFile, execFileSync, spawn } from 'node:child_process';
import { chmodSync, mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after } from 'node:test';
import { promisify } from 'node:util';
import { scratch } from './files.mjs';
import { root } from './paths.mjs';
import { startScreen, waitForWindow, windowsNamed, xdotool } from './screen.mjs';

const run = promisify(execFile);
const hostTools = join(root, 'build/launcher-linux');
/** The window facility under a test document (tests/launcher/linux/harness). */
export const facilityHarness = join(hostTools, 'facility_harness');
const closeWindowTool = join(hostTools, 'close_window');
/** Another user planting links at every name a save uses (tests/launcher/linux/harness). */
export const linkPlanter = join(hostTools, 'plant_links');

/**
 * One X screen for a whole test file, called at the file's top level;
 * stopped when the file's tests end.
 */
export async function startDesktop() {
  const { server, display } = await startScreen();
  after(() => server.kill());
  return display;
}

/**
 * A home of its own, with the runtime folder and the UTF-8 locale a desktop
 * session provides (in the C locale GTK sets no WM_NAME for a Chinese title,
 * and xdotool finds windows by that). `env` is the whole environment a
 * program gets: nothing leaks in from the test's own.
 */
export function privateHome(t, display) {
  const folder = scratch('desktop', t).dir;
  const home = join(folder, 'home');
  const runtime = join(folder, 'runtime');
  const temporary = join(folder, 'tmp');
  for (const path of [home, runtime, temporary]) mkdirSync(path);
  chmodSync(runtime, 0o700);
  return {
    folder,
    home,
    env: {
      PATH: process.env.PATH, LANG: 'C.UTF-8', HOME: home, XDG_RUNTIME_DIR: runtime, TMPDIR: temporary, DISPLAY: display,
    },
  };
}

/** Every path under `folder`, relative to it, folders included. */
/**
 * An album as a user keeps one, zipped: `folder`/batch.zip holding 相册/ with
 * a red 400 × 300 PNG (a.png) and a blue 300 × 400 JPEG (b.jpg), and beside
 * them, when named, a file of that name that is no image.
 * @returns {string} the ZIP's path
 */
export function albumZip(folder, { notAnImage } = {}) {
  const batch = join(folder, 'batch');
  const album = join(batch, '相册');
  mkdirSync(album, { recursive: true });
  execFileSync('convert', ['-size', '400x300', 'xc:red', join(album, 'a.png')]);
  execFileSync('convert', ['-size', '300x400', 'xc:blue', join(album, 'b.jpg')]);
  if (notAnImage) writeFileSync(join(album, notAnImage), 'not an image\n');
  const zip = join(folder, 'batch.zip');
  execFileSync('zip', ['-q', '-r', zip, '相册'], { cwd: batch });
  return zip;
}

export const listTree = (folder) => readdirSync(folder, { recursive: true }).map(String).sort();

/**
 * Starts a program (its process id in `pid`); its standard output arrives
 * line by line in `lines`.
 * `exited` settles with {code, signal, stderr} when it ends.
 */
export function startProgram(t, program, args, env) {
  const child = spawn(program, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  t.after(() => child.exitCode === null && child.kill('SIGKILL'));
  const lines = [];
  const waiters = [];
  let stderr = '';
  let pending = '';
  const wake = () => waiters.splice(0).forEach((waiter) => waiter());
  child.stdout.setEncoding('utf8').on('data', (chunk) => {
    const complete = (pending + chunk).split('\n');
    pending = complete.pop();
    lines.push(...complete);
    wake();
  });
  child.stderr.setEncoding('utf8').on('data', (chunk) => {
    stderr += chunk;
    wake();
  });
  const exited = new Promise((resolve) => {
    child.on('exit', (code, signal) => resolve({ code, signal, stderr }));
  });
  return {
    pid: child.pid,
    lines,
    exited,
    stderr: () => stderr,
    /** Resolves once `check()` holds, tried again on each output; fails if the program ends first. */
    async until(check, what) {
      while (!check()) {
        const ended = await Promise.race([new Promise((resolve) => waiters.push(() => resolve(false))),
          exited.then(() => true)]);
        if (ended && !check()) throw new Error(`the program ended before ${what}:\n${stderr}`);
      }
    },
  };
}

/** Position and size of a window on the screen, as xdotool reads them. */
export async function geometry(display, window) {
  const shell = await xdotool(display, 'getwindowgeometry', '--shell', window);
  const value = (name) => Number(shell.match(new RegExp(`^${name}=(-?\\d+)$`, 'm'))[1]);
  return { x: value('X'), y: value('Y'), width: value('WIDTH'), height: value('HEIGHT') };
}

/** A click of the given mouse button at a window-relative point. */
export async function click(display, window, [x, y], button = 1) {
  await xdotool(display, 'mousemove', '--window', window, String(x), String(y), 'click', String(button));
}

/**
 * Gives the window the keyboard, as a window manager does when it is
 * activated (Xvfb has none), and presses the keys (xdotool's names).
 */
export async function typeKeys(display, window, keys) {
  await xdotool(display, 'windowfocus', '--sync', window);
  await xdotool(display, 'key', ...keys);
}

/** The colours at window-relative points, six upper-case hex digits each, from one screenshot. */
export async function colours(display, window, points) {
  const folder = scratch('shot');
  try {
    const shot = join(folder.dir, 'window.png');
    await run('import', ['-window', window, shot], { env: { ...process.env, DISPLAY: display } });
    const format = points.map(([x, y]) => `%[hex:p{${x},${y}}]`).join(' ');
    const { stdout } = await run('convert', [shot, '-format', format, 'info:-']);
    return stdout.trim().split(' ').map((hex) => hex.slice(0, 6));
  } finally {
    folder.remove();
  }
}

/**
 * Screenshots of the window until every point shows its colour, or time is
 * up: a page settles only once its script has run. Gives what each point,
 * by its `what`, showed last, to compare with `expectedColours`.
 * @param {{what: string, at: [number, number], colour: string}[]} points
 */
export async function settledColours(display, window, points, timeoutMs = 30000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const seen = await colours(display, window, points.map(({ at }) => at));
    if (seen.every((colour, index) => colour === points[index].colour) || Date.now() > end) {
      return Object.fromEntries(points.map(({ what }, index) => [what, seen[index]]));
    }
  }
}

export const expectedColours = (points) => Object.fromEntries(points.map(({ what, colour }) => [what, colour]));

/** Sends the window manager's close request (WM_DELETE_WINDOW), as a close box does. */
export async function closeWindow(display, window) {
  await run(closeWindowTool, [window], { env: { ...process.env, DISPLAY: display } });
}

/**
 * Types the path into GTK's file chooser and opens it. The chooser may take
 * a Return that comes before it has read the folder as nothing, so Return is
 * given again, to the chooser, for as long as the chooser is open; under
 * load it may also drop typed keys, so every third time the path is typed
 * afresh first.
 */
export async function pickInFileChooser(display, path) {
  const chooserTitle = 'Select Files';
  const chooser = await waitForWindow(display, chooserTitle);
  const typePath = async () => {
    await typeKeys(display, chooser, ['ctrl+l', 'ctrl+a']);
    await xdotool(display, 'type', '--delay', '5', path);
  };
  await typePath();
  const deadline = Date.now() + 60_000;
  let lastReturn = 0;
  let returns = 0;
  while ((await windowsNamed(display, chooserTitle)).length > 0) {
    if (Date.now() > deadline) throw new Error('the file chooser took no Return');
    if (Date.now() - lastReturn > 2000) {
      try {
        if (++returns % 3 === 0) await typePath();
        await typeKeys(display, chooser, ['Return']);
      } catch {
        // the chooser closed meanwhile
      }
      lastReturn = Date.now();
    }
  }
}
