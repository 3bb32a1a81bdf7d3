// The tools users script for the same job, on the same images and targets:
// libvips' vipsthumbnail and ImageMagick, one thread and default.
import { spawnSync, execFileSync } from 'node:child_process';
import { mkdirSync, rmSync, statSync } from 'node:fs';
import { join } from 'node:path';

/**
 * ImageMagick by its own name: `magick` (version 7), else Debian's
 * `convert-im6.q16` (version 6); a bare `convert` on PATH may be anything.
 */
let found;
export function imageMagick() {
  found ??= ['magick', 'convert-im6.q16'].find((name) => spawnSync(name, ['-version'], { stdio: 'ignore' }).status === 0);
  if (!found) throw new Error('no ImageMagick on PATH (magick or convert-im6.q16); run scripts/setup.sh');
  return found;
}

const extension = { 'image/jpeg': 'jpg', 'image/png': 'png', 'image/webp': 'webp' };

// Chromium's canvas JPEG encoder subsamples chroma 4:2:0 at every quality;
// both peers would keep full chroma at 96, so they are told to match.
function vipsArgs(input, output, [w, h], type) {
  const options = { 'image/jpeg': '[Q=96,subsample-mode=on]', 'image/png': '[compression=6]', 'image/webp': '[Q=96]' };
  return ['vipsthumbnail', [input, '--size', `${w}x${h}!`, '-o', output + options[type]]];
}

function magickArgs(input, output, [w, h], type, dpi, threads) {
  const limit = threads === 1 ? ['-limit', 'thread', '1'] : [];
  const stamp = dpi ? ['-units', 'PixelsPerInch', '-density', String(dpi)] : [];
  const sampling = type === 'image/jpeg' ? ['-sampling-factor', '2x2'] : [];
  return [imageMagick(), [...limit, input, '-resize', `${w}x${h}!`, '-quality', '96', ...sampling, ...stamp, output]];
}

export const peers = [
  { name: 'vips-1', title: 'vipsthumbnail, 1 thread', env: { VIPS_CONCURRENCY: '1' }, args: vipsArgs },
  { name: 'vips', title: 'vipsthumbnail, default threads', env: {}, args: vipsArgs },
  { name: 'magick-1', title: 'ImageMagick, 1 thread', env: {}, args: (...a) => magickArgs(...a, 1) },
  { name: 'magick', title: 'ImageMagick, default threads', env: {}, args: (...a) => magickArgs(...a, 0) },
];

/**
 * Converts every item with one peer, one process per image as a script
 * would, one after another.
 * @returns {{ms: number, images: number[], bytes: number}}
 */
export function runPeer(peer, items, batchDir, scratch, dpi) {
  rmSync(scratch, { recursive: true, force: true });
  mkdirSync(scratch, { recursive: true });
  const env = { ...process.env, ...peer.env };
  delete env.OMP_NUM_THREADS;
  const images = [];
  let bytes = 0;
  for (const [i, item] of items.entries()) {
    const output = join(scratch, `${i}.${extension[item.out]}`);
    const [command, args] = peer.args(join(batchDir, item.path), output, item.target, item.out, dpi);
    const start = performance.now();
    const result = spawnSync(command, args, { env, stdio: ['ignore', 'ignore', 'pipe'] });
    images.push(performance.now() - start);
    if (result.status !== 0) throw new Error(`${command} failed on ${item.path}: ${result.stderr}`);
    bytes += statSync(output).size;
  }
  rmSync(scratch, { recursive: true, force: true });
  return { ms: images.reduce((a, b) => a + b, 0), images, bytes };
}

export function versions() {
  const first = (command, args) => execFileSync(command, args, { encoding: 'utf8' }).split('\n')[0].trim();
  return {
    vips: first('vips', ['--version']),
    magick: `${first(imageMagick(), ['-version']).replace(/^Version: /, '').replace(/ https?:.*/, '')} (${imageMagick()})`,
  };
}
