// A file manager's drag on a private X screen: the drag source of
// tests/support/drag-source offering files, a text or a link, and the
// pointer carrying it with xdotool onto a point of the screen.
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { root } from './paths.mjs';
import { sleep, xdotool } from './screen.mjs';

const dragSource = join(root, 'build/drag-source/drag_source');
// The source's window sits in the screen's bottom-right corner (1920 × 1080).
const from = [1840, 1000];
const steps = 12;

/**
 * One drag on `display` from a drag source offering `offer`: {files:
 * [paths]}, {text} or {link}. It presses on the source, moves in steps to
 * the screen point `to` and releases there at once, as a quick drop does (no
 * last move over the point); the pointer then goes back to the source, which
 * closes (one source a drag: a source left open under the next one may hold
 * its drag). With `takenBack`, the drag goes back to the source before the
 * release, as a user who changed their mind does. Resolves to the action
 * the target chose ('copy', 'move', 'link', 'ask' or 'none').
 */
export async function drag(t, display, offer, to, { takenBack = false } = {}) {
  const args = offer.files ? ['--files', ...offer.files] : offer.text !== undefined ? ['--text', offer.text] : ['--link', offer.link];
  const child = spawn(dragSource, args, { env: { ...process.env, DISPLAY: display }, stdio: ['ignore', 'pipe', 'pipe'] });
  t.after(() => child.exitCode === null && child.kill());
  const lines = [];
  const waiters = [];
  let stderr = '';
  child.stderr.setEncoding('utf8').on('data', (chunk) => { stderr += chunk; });
  let pending = '';
  child.stdout.setEncoding('utf8').on('data', (chunk) => {
    const complete = (pending + chunk).split('\n');
    pending = complete.pop();
    lines.push(...complete);
    waiters.splice(0).forEach((wake) => wake());
  });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  const line = async (pattern, after) => {
    for (;;) {
      const found = lines.slice(after).find((text) => pattern.test(text));
      if (found) return found;
      const ended = await Promise.race([new Promise((resolve) => waiters.push(() => resolve(false))), exited.then(() => true)]);
      if (ended) throw new Error(`the drag source ended before ${pattern}: ${stderr}`);
    }
  };
  await line(/^ready$/, 0);
  const moveTo = async (start, [x, y]) => {
    for (let step = 1; step <= steps; step++) {
      const at = (begin, end) => String(Math.round(begin + ((end - begin) * step) / steps));
      await xdotool(display, 'mousemove', at(start[0], x), at(start[1], y));
      // Each move a motion of its own, as a hand makes them.
      await sleep(40);
    }
  };
  await xdotool(display, 'mousemove', String(from[0]), String(from[1]), 'mousedown', '1');
  await moveTo(from, to);
  if (takenBack) await moveTo(to, from);
  await xdotool(display, 'mouseup', '1');
  const action = (await line(/^ended /, 0)).slice('ended '.length);
  // Off the target, which would otherwise show its hover look.
  await xdotool(display, 'mousemove', String(from[0]), String(from[1]));
  child.kill();
  await exited;
  return action;
}

/**
 * What the drop tests drag, made in `folder`: two photos (one named with
 * what a URI escapes) and an album's ZIP in a folder named in Chinese, as a
 * user keeps them; the rows they make, in order, and each one's export at the
 * page's default 20 cm on the long side at 300 DPI (2362 px).
 */
export function droppedBatch(folder) {
  const pictures = join(folder, '图片');
  const album = join(pictures, '相册');
  mkdirSync(album, { recursive: true });
  const images = [['a.png', '400x300', 'red'], ['照片 #2 (100%).jpg', '300x400', 'blue'], ['相册/c.png', '200x100', 'green'],
    ['相册/d.jpg', '100x200', 'yellow']];
  for (const [name, size, colour] of images) execFileSync('convert', ['-size', size, `xc:${colour}`, join(pictures, name)]);
  execFileSync('zip', ['-q', '-r', join(pictures, 'album.zip'), '相册'], { cwd: pictures });
  return {
    paths: ['a.png', '照片 #2 (100%).jpg', 'album.zip'].map((name) => join(pictures, name)),
    rows: images.map(([name]) => name),
    exported: ['2362x1772', '1772x2362', '2362x1181', '1181x2362'],
  };
}
