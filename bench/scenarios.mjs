// The scenarios the bench runs, and the batch files that each one sets on
// the page's file input, within the page's intake limits.
import { execFileSync } from 'node:child_process';
import { readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { root } from '../tests/support/paths.mjs';

const MB = 1024 * 1024;
// The intake takes at most 200 items and 300 MB; stay a little below.
const maxItems = 200;
const maxInputBytes = 290 * MB;
export const outputCap = 350 * MB;

/** @typedef {{path: string, type: string, width: number, height: number, bytes: number}} Image */
/** @typedef {{file: string, bytes: number, images: Image[]}} Input one file set on the input */

export function readManifest(dir) {
  const [, ...lines] = readFileSync(join(dir, 'manifest.tsv'), 'utf8').trim().split('\n');
  return lines.map((line) => {
    const [path, type, width, height, bytes] = line.split('\t');
    return { path, type: `image/${type.toLowerCase()}`, width: +width, height: +height, bytes: +bytes };
  });
}

/** The seeded batch (BENCH_SEED), made once by bench/batch.sh: its folder, and its inputs by file. */
export function batch() {
  const dir = join(root, execFileSync(join(root, 'bench/batch.sh'), [process.env.BENCH_SEED ?? '20260531'],
    { cwd: root, encoding: 'utf8', stdio: ['ignore', 'pipe', 'inherit'] }).trim());
  return { dir, byFile: inputs(dir, readManifest(dir)) };
}

/** Plain files and archives as the page sees them; an archive lists its images in name order. */
export function inputs(dir, manifest) {
  const byFile = new Map();
  for (const image of manifest) {
    const zipped = image.path.match(/^zipped\/([^/]+)\//);
    const file = zipped ? `archives/${zipped[1]}.zip` : image.path;
    if (!byFile.has(file)) byFile.set(file, []);
    byFile.get(file).push(image);
  }
  for (const [file, images] of byFile) {
    const bytes = file.endsWith('.zip') ? statSize(join(dir, file)) : images[0].bytes;
    byFile.set(file, { file, bytes, images });
  }
  return byFile;
}

const statSize = (path) => statSync(path).size;

const range = (prefix, from, to, ext) =>
  Array.from({ length: to - from + 1 }, (_, i) => `${prefix}${String(from + i).padStart(3, '0')}.${ext}`);

/** Side value in pixels, as the page converts it. */
export const sidePixels = ({ printing, a, dpi }) => (printing ? Math.floor((a * dpi) / 2.54 + 0.5) : a);

/** Target size by long side, halves rounded up, as the sizing rules give it. */
export function fit(w, h, side) {
  const factor = side / Math.max(w, h);
  return [Math.max(1, Math.floor(w * factor + 0.5)), Math.max(1, Math.floor(h * factor + 0.5))];
}

/** Output media type: print units turn WebP into PNG. */
export const outputType = (printing, type) => (printing && type === 'image/webp' ? 'image/png' : type);

export const scenarios = [
  {
    name: 'print-jpeg', title: 'print 20 cm / 300 DPI, JPEG → JPEG', printing: true, a: 20, dpi: 300,
    candidates: ['archives/shoot.zip', ...range('photos/j24-', 1, 2, 'jpg'), ...range('photos/j12-', 1, 2, 'jpg')],
  },
  {
    name: 'print-png', title: 'print 20 cm / 300 DPI, PNG → PNG', printing: true, a: 20, dpi: 300,
    // Screenshots and graphics give small outputs; the photos give large ones
    // (several MB each), whose stamping is what grows with the output.
    candidates: [...range('png/s-', 1, 16, 'png'), ...range('png/g-', 1, 8, 'png'), ...range('png/p-', 1, 8, 'png')],
  },
  {
    name: 'print-webp', title: 'print 20 cm / 300 DPI, WebP → PNG', printing: true, a: 20, dpi: 300,
    candidates: ['archives/assets.zip', ...range('webp/w-', 1, 8, 'webp')],
  },
  {
    name: 'pixel-2400', title: 'pixels, long side 2400, mixed', printing: false, a: 2400, dpi: 0,
    candidates: [...range('photos/j12-', 41, 46, 'jpg'), ...range('photos/j24-', 11, 14, 'jpg'),
      ...range('png/s-', 1, 4, 'png'), ...range('webp/w-', 9, 12, 'webp')],
  },
  {
    name: 'pass-through', title: 'pixels at unchanged size (4000), pass-through', printing: false, a: 4000, dpi: 0,
    candidates: ['archives/shoot.zip', ...range('photos/j12-', 1, 100, 'jpg')],
  },
  {
    // The prefix is cut so that the outputs land just under the cap, from
    // the floor's output sizes (the same encoder gives the same bytes).
    name: 'near-cap', title: 'print 30 cm / 300 DPI into a ZIP near the 350 MB cap', printing: true, a: 30, dpi: 300,
    candidates: [...range('webp/w-', 1, 25, 'webp'), ...range('photos/j24-', 21, 40, 'jpg')],
    fill: 0.97,
  },
];

/**
 * The files of one scenario: its candidates in order, each one that keeps
 * the list within the intake's limits (and `limit` images, for quick runs).
 * @returns {Input[]}
 */
export function pick(byFile, candidates, limit = maxItems) {
  const chosen = [];
  let items = 0;
  let bytes = 0;
  for (const name of candidates) {
    const input = byFile.get(name);
    if (!input) throw new Error(`the batch has no ${name}`);
    const imageBytes = input.images.reduce((sum, image) => sum + image.bytes, 0);
    if (items + input.images.length > Math.min(limit, maxItems) || bytes + imageBytes > maxInputBytes) continue;
    chosen.push(input);
    items += input.images.length;
    bytes += imageBytes;
  }
  return chosen;
}

/** Every image of a set of inputs, in list order, with its target. */
export function itemsOf(chosen, scenario) {
  const side = sidePixels(scenario);
  return chosen.flatMap(({ images }) => images).map((image) => {
    const [width, height] = fit(image.width, image.height, side);
    return { ...image, target: [width, height], out: outputType(scenario.printing, image.type) };
  });
}
