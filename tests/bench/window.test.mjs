// The Linux window's bench on small inputs, one round: PNGs made in the
// page through the intake and the export, product and floor, and two small
// WebP photos dropped onto the window with its processes' memory read
// around the export and a collection asked of the engine's inspector, so a
// change to the page's ids, its texts or the harness's lines that the bench
// reads is seen before the next `make bench`. No figure is judged here.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { scratch } from '../support/files.mjs';
import { root } from '../support/paths.mjs';

test('one round of the window bench: PNG intake and export, and the memory of a dropped export', (t) => {
  const { dir } = scratch('window-bench-smoke', t);
  const photos = ['a.webp', 'b.webp'].map((name, i) => {
    const path = join(dir, name);
    execFileSync(join(root, 'bench/batch.sh'), ['job', 'webp', String(7 + i), '640', '480', path]);
    return path;
  });
  execFileSync(process.execPath, [join(root, 'bench/window.mjs'), '1'], {
    env: {
      ...process.env, BENCH_WINDOW_ONLY: 'png,memory', BENCH_WINDOW_IMAGES: '2', BENCH_WINDOW_FILES: photos.join(','),
      BENCH_WINDOW_MEMORY_ROUNDS: '1', BENCH_WINDOW_REVOKED: '0', BENCH_WINDOW_OUT: dir,
    },
    stdio: ['ignore', 'ignore', 'pipe'],
    timeout: 10 * 60000,
  });
  const { results } = JSON.parse(readFileSync(join(dir, 'window.json'), 'utf8'));
  for (const arm of ['product', 'floor']) {
    const [png] = results.png[arm];
    assert.ok(png.intake.ms > 0 && png.export.ms > 0 && png.export.cpu > 0, `${arm}: ${JSON.stringify(png)}`);
    const [memory] = results.memory[arm];
    assert.ok(memory.bytes > 0, `${arm}: a download`);
    // The web process is counted, the sandboxed one included.
    assert.ok(memory.before.web > 0 && memory.before.network > 0 && memory.peak.pss >= memory.before.pss,
      `${arm}: ${JSON.stringify({ ...memory, timeline: undefined })}`);
  }
  assert.match(readFileSync(join(dir, 'window.md'), 'utf8'), /\| product \| \d+ \|/);
});
