// make bench, the start-up part: the Linux window against WebKitGTK's own
// MiniBrowser opening the same document, arms alternating, each timed from
// its exec until the X screen first shows the page (bench/startup/first_paint
// reads the whole screen back and looks for the page's background); and the
// fallback's start without a display, from exec until it calls the opener.
// Writes build/bench/startup.{json,md}. Knobs: BENCH_QUICK=1 (three runs),
// BENCH_STARTUP_RUNS=n (default 10), BENCH_WINDOW_BASELINE=path (another
// build of build/native/cadrix as one more arm).
import { execFileSync, spawnSync } from 'node:child_process';
import { chmodSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { miniBrowser } from '../tests/support/browsers.mjs';
import { scratch } from '../tests/support/files.mjs';
import { root } from '../tests/support/paths.mjs';
import { startScreen } from '../tests/support/screen.mjs';
import { median } from './stats.mjs';

const windowProgram = join(root, 'build/native/cadrix');
const documentUrl = pathToFileURL(join(root, 'build/page/cadrix.html')).href;
// The body's background (page/style.css): neither GTK's window nor the
// engine's empty view shows it, and the page shows it wherever it has painted.
const pageBackground = 'f6f7fb';
const timeoutMs = 30000;

/** Builds the screen watcher; gives its path. */
function buildFirstPaint() {
  const build = join(root, 'build/bench-startup');
  execFileSync('cmake', ['-S', join(root, 'bench/startup'), '-B', build, '-DCMAKE_BUILD_TYPE=Release'], { stdio: 'ignore' });
  execFileSync('cmake', ['--build', build], { stdio: 'ignore' });
  return join(build, 'first_paint');
}

/**
 * A desktop user's bare environment on `display` (none: no display), with a
 * home and runtime folder of its own kept over the runs, as a user's are.
 */
function userEnvironment(display) {
  const { dir, remove } = scratch('startup');
  const home = join(dir, 'home');
  const runtime = join(dir, 'runtime');
  mkdirSync(home);
  mkdirSync(runtime, { mode: 0o700 });
  const env = { PATH: process.env.PATH, LANG: 'C.UTF-8', HOME: home, XDG_RUNTIME_DIR: runtime };
  return { dir, remove, env: display ? { ...env, DISPLAY: display } : env };
}

/** Milliseconds from the exec of `command` to the page on the screen. */
function firstPaintMs(firstPaint, env, command) {
  const done = spawnSync(firstPaint, [pageBackground, String(timeoutMs), ...command], { env, encoding: 'utf8' });
  if (done.status !== 0) throw new Error(`no first paint of ${command[0]}: ${done.stderr}`);
  return Number(done.stdout);
}

/**
 * Milliseconds from the exec of the window program without a display until
 * it calls the opener: a stand-in xdg-open, first on the PATH, that notes
 * the clock and opens nothing.
 */
function fallbackStartMs({ dir, env }) {
  const bin = join(dir, 'bin');
  const noted = join(dir, 'opened-at');
  mkdirSync(bin, { recursive: true });
  writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nexec /bin/date +%s%N > '${noted}'\n`);
  chmodSync(join(bin, 'xdg-open'), 0o755);
  const start = Date.now();
  const done = spawnSync(windowProgram, [], { env: { ...env, PATH: `${bin}:${env.PATH}` }, encoding: 'utf8' });
  if (done.status !== 0) throw new Error(`the fallback ended with ${done.status}: ${done.stderr}`);
  return Number(BigInt(readFileSync(noted, 'utf8').trim()) / 1000n) / 1000 - start;
}

/** `runs` rounds of every arm, taking turns, after one unmeasured round that warms the disk cache. */
export async function measureStartup(runs, baseline) {
  const arms = {
    window: (env, firstPaint) => firstPaintMs(firstPaint, env, [windowProgram]),
    miniBrowser: (env, firstPaint) => firstPaintMs(firstPaint, env, [miniBrowser(), documentUrl]),
    ...(baseline && { baseline: (env, firstPaint) => firstPaintMs(firstPaint, env, [baseline]) }),
  };
  const firstPaint = buildFirstPaint();
  const screen = await startScreen();
  const desktop = userEnvironment(screen.display);
  const headless = userEnvironment(null);
  try {
    const names = Object.keys(arms);
    const times = Object.fromEntries([...names, 'fallback'].map((arm) => [arm, []]));
    for (let round = -1; round < runs; round += 1) {
      // The arms take turns going first, so none always follows another.
      const order = names.map((_, index) => names[(index + round + names.length) % names.length]);
      const seen = Object.fromEntries(order.map((arm) => [arm, arms[arm](desktop.env, firstPaint)]));
      seen.fallback = fallbackStartMs(headless);
      if (round >= 0) for (const [arm, ms] of Object.entries(seen)) times[arm].push(ms);
    }
    return times;
  } finally {
    screen.server.kill();
    desktop.remove();
    headless.remove();
  }
}

const fixed = (ms) => ms.toFixed(0);
const range = (values, digits) => `[${Math.min(...values).toFixed(digits)}–${Math.max(...values).toFixed(digits)}]`;

function baselineRow(times) {
  const ratios = times.baseline.map((ms, index) => ms / times.miniBrowser[index]);
  return `| the baseline build's window | ${fixed(median(times.baseline))} | ${range(times.baseline, 0)} | ${median(ratios).toFixed(2)} ${range(ratios, 2)} |`;
}

/** The report's table: medians, each run's range, and the window's ratio to MiniBrowser run by run. */
export function startupTable(times) {
  const ratios = times.window.map((ms, index) => ms / times.miniBrowser[index]);
  return [
    '| start | median, ms | runs, ms | ÷ MiniBrowser |',
    '|---|---|---|---|',
    `| the window, exec to the page on the screen | ${fixed(median(times.window))} | ${range(times.window, 0)} | ${median(ratios).toFixed(2)} ${range(ratios, 2)} |`,
    `| MiniBrowser, the same document | ${fixed(median(times.miniBrowser))} | ${range(times.miniBrowser, 0)} | — |`,
    ...(times.baseline ? [baselineRow(times)] : []),
    `| the fallback, exec to the opener's call | ${fixed(median(times.fallback))} | ${range(times.fallback, 0)} | — |`,
  ].join('\n');
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const runs = Number(process.env.BENCH_STARTUP_RUNS ?? (process.env.BENCH_QUICK === '1' ? 3 : 10));
  const before = loadavg()[0];
  const times = await measureStartup(runs, process.env.BENCH_WINDOW_BASELINE);
  const load = `load average ${before.toFixed(1)} → ${loadavg()[0].toFixed(1)} on ${cpus().length} cores`;
  const report = `# Start-up\n\n${runs} runs, arms alternating, ${load}.\n\n${startupTable(times)}\n`;
  const out = join(root, 'build/bench');
  mkdirSync(out, { recursive: true });
  writeFileSync(join(out, 'startup.json'), `${JSON.stringify({ runs, load, times }, null, 2)}\n`);
  writeFileSync(join(out, 'startup.md'), report);
  console.log(report);
}
