// A private X screen, of the size the window tests assume (1920 × 1080)
// unless one asks for another, and the waiting and xdotool look-ups that
// tests do on one.
import { execFile, spawn } from 'node:child_process';
import { promisify } from 'node:util';

const run = promisify(execFile);

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** Polls until `probe` gives something truthy, and gives that. */
export async function waitFor(what, probe, timeoutMs = 30000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

/**
 * An Xvfb server of `size` on a display number it picks itself, so parallel
 * runs never collide. Never reset: by default the server starts over each
 * time its last client goes, and a program that connects meanwhile is
 * turned away, as if there were no display at all.
 */
export async function startScreen(size = '1920x1080') {
  const server = spawn('Xvfb', ['-displayfd', '3', '-noreset', '-screen', '0', `${size}x24`, '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const display = await new Promise((resolve, reject) => {
    let text = '';
    server.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(`:${text.trim()}`);
    });
    server.on('exit', (code) => reject(new Error(`Xvfb ended with ${code}`)));
  });
  return { server, display };
}

/** xdotool on the display; resolves with its output, rejects when it fails. */
export async function xdotool(display, ...args) {
  const { stdout } = await run('xdotool', args, { env: { ...process.env, DISPLAY: display } });
  return stdout;
}

/** Visible X windows whose whole name is `title`. */
export async function windowsNamed(display, title) {
  const pattern = `^${title.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`;
  try {
    return (await xdotool(display, 'search', '--onlyvisible', '--name', pattern)).split('\n').filter(Boolean);
  } catch {
    return []; // xdotool exits 1 when nothing matches
  }
}

/** The first visible window named `title`, once there is one. */
export async function waitForWindow(display, title, timeoutMs) {
  const [id] = await waitFor(`a window named ${title}`, async () => {
    const found = await windowsNamed(display, title);
    return found.length > 0 && found;
  }, timeoutMs);
  return id;
}
