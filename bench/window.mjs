// The intake and the export in the Linux window itself, not in MiniBrowser:
// the window facility's test harness (build/launcher-linux/facility_harness,
// `make test-launcher` or `make linux-harness` builds it) shows the built
// page, or the floor page, with a script of the bench's own added at its end.
// The page's security policy is taken out for it, so the script can make
// eight 4000 × 3000 images in the page (JPEG, or the same as PNG), hand them
// to the file input as a user's pick and click the run button. It tells each
// step by a navigation to signal.invalid, which the facility refuses after
// printing the harness's "asked" line; the export ends at the download
// link's own navigation. CPU of the window's process tree and its Xvfb
// screen, from /proc, over each step.
//
// The memory scenario drags the batch's WebP photos onto the window from a
// file manager's kind of source (tests/support/drag.mjs), as a user drops
// them, exports them in print units into a ZIP of about 300 MB and sums the
// proportional set (Pss) of the program's processes, the sandboxed web
// process included, from /proc: before the click (after a collection), the
// peak (100 ms samples), 3 s after the download is saved, after a collection
// (the engine's Heap.gc through its inspector, which the harness serves
// only for the bench), and after the download's object URL is revoked.
//
// Arms alternate. `node bench/window.mjs [rounds]` (default 5; the memory
// scenario BENCH_WINDOW_MEMORY_ROUNDS, default 2; BENCH_QUICK=1 one of each); BENCH_WINDOW_ONLY=jpeg,png,memory
// picks scenarios, BENCH_WINDOW_ARMS=product,floor arms; BENCH_WINDOW_HARNESS=path sets another build of the
// harness as one more arm on the product; BENCH_DOCUMENT another build of
// the page as the product, BENCH_WINDOW_BASELINES=a.html,b.html other builds
// as more arms. For the smoke test: BENCH_WINDOW_IMAGES=n images
// made, BENCH_WINDOW_FILES=a,b dropped in place of the batch's,
// BENCH_WINDOW_REVOKED=0 no wait for the revocation, BENCH_WINDOW_OUT=folder.
// Prints the figures and writes build/bench/window.{json,md}.
import { spawn } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { basename, join, resolve } from 'node:path';
import { freePort } from '../tests/support/browsers.mjs';
import { drag } from '../tests/support/drag.mjs';
import { scratch } from '../tests/support/files.mjs';
import { root } from '../tests/support/paths.mjs';
import { sleep, startScreen, waitFor, waitForWindow, xdotool } from '../tests/support/screen.mjs';
import { descendantsCpuMs } from './cpu.mjs';
import { treeMemory, treeSampler, webkitCollect } from './memory.mjs';
import { buildFloor } from './page.mjs';
import { webkitMemoryHolds, webkitMemoryTargets } from './report.mjs';
import { batch, itemsOf, pick, sidePixels } from './scenarios.mjs';
import { imageBounds, median } from './stats.mjs';

const harness = join(root, 'build/launcher-linux/facility_harness');
const harnessTitle = 'cadrix facility harness';
const MB = 2 ** 20;

// The page's own settings as it opens, for the made images; the floor is told them.
const defaults = { printing: true, a: 20, dpi: 300 };
// The case: WebP photos into a ZIP of about 300 MB, in print units.
const large = { printing: true, a: 25, dpi: 300 };
const made = Number(process.env.BENCH_WINDOW_IMAGES ?? 8);
const scenarios = {
  jpeg: { made: 'image/jpeg', images: made, settings: defaults },
  png: { made: 'image/png', images: made, settings: defaults },
  memory: { candidates: Array.from({ length: 25 }, (_, i) => `webp/w-${String(i + 1).padStart(3, '0')}.webp`), settings: large },
};

/** The bench's script: makes or waits for the images, then the export, telling each step. */
function driver({ made, images, settings }) {
  const floorSettings = JSON.stringify({ printing: settings.printing, side: sidePixels(settings), dpi: settings.dpi });
  return `<script>addEventListener('load', () => setTimeout(async () => {
  const signal = (what) => { location.href = 'https://signal.invalid/' + what; };
  const pause = (ms) => new Promise((done) => setTimeout(done, ms));
  const made = ${JSON.stringify(made ?? null)};
  const input = document.getElementById('files');
  const isFloor = typeof floor !== 'undefined';
  const listed = () => (isFloor ? floor.items.length : document.querySelectorAll('#list .file').length);
  if (made) {
    const files = [];
    for (let i = 0; i < ${images}; i += 1) {
      const canvas = document.createElement('canvas');
      canvas.width = 4000;
      canvas.height = 3000;
      const g = canvas.getContext('2d');
      let seed = i + 1;
      const random = () => (seed = (seed * 16807) % 2147483647) / 2147483647;
      for (let k = 0; k < 3000; k += 1) {
        g.fillStyle = 'hsl(' + random() * 360 + ',60%,50%)';
        g.fillRect(random() * 4000, random() * 3000, random() * 200, random() * 200);
      }
      const blob = await new Promise((done) => canvas.toBlob(done, made, 0.92));
      canvas.width = 0;
      files.push(new File([blob], 'p' + i + (made === 'image/png' ? '.png' : '.jpg'), { type: made }));
    }
    const picked = new DataTransfer();
    files.forEach((file) => picked.items.add(file));
    signal('intake');
    await pause(300);
    input.files = picked.files;
    input.dispatchEvent(new Event('change', { bubbles: true }));
  } else {
    // The floor has no drop zone: its input covers the window, so the engine drops onto it as a pick.
    if (isFloor) input.style.cssText = 'position: fixed; inset: 0; width: 100vw; height: 100vh; opacity: 0';
    signal('ready');
  }
  while (listed() < ${images}) await pause(5);
  signal('listed');
  if (isFloor) {
    floor.settings = ${floorSettings};
  } else {
    const field = (id, value) => {
      const element = document.getElementById(id);
      element.value = String(value);
      element.dispatchEvent(new Event('input', { bubbles: true }));
    };
    field('a', ${settings.a});
    field('dpi', ${settings.dpi});
  }
  // Time for the bench to collect and take its figure before the click.
  await pause(made ? 1000 : 5000);
  signal('export');
  await pause(300);
  const status = document.getElementById('status');
  new MutationObserver(() => { if (status.textContent === '正在打包…') signal('packing'); })
    .observe(status, { childList: true, characterData: true, subtree: true });
  document.getElementById('run').click();
}, 3000));</script>`;
}

function documents(dir, scenario) {
  buildFloor();
  const withDriver = (file, name) => {
    const html = readFileSync(file, 'utf8').replace(/<meta http-equiv="Content-Security-Policy"[^>]*>/, '');
    const path = join(dir, name);
    writeFileSync(path, html + driver(scenario));
    return path;
  };
  const baselines = process.env.BENCH_WINDOW_BASELINES?.split(',') ?? [];
  return {
    product: withDriver(resolve(process.env.BENCH_DOCUMENT ?? join(root, 'build/page/cadrix.html')), 'product.html'),
    floor: withDriver(join(root, 'build/bench/floor.html'), 'floor.html'),
    baselines: Object.fromEntries(baselines.map((file) => [basename(file, '.html'), withDriver(resolve(file), basename(file))])),
  };
}

/** Starts the harness on `document`; its "asked" signals and other lines arrive as events. */
async function startHarness(program, document, dir, extraEnv = {}) {
  const screen = await startScreen();
  const home = join(dir, 'home');
  mkdirSync(join(home, 'runtime'), { recursive: true, mode: 0o700 });
  mkdirSync(join(home, 'Downloads'));
  const env = {
    PATH: process.env.PATH, LANG: 'C.UTF-8', HOME: home, XDG_RUNTIME_DIR: join(home, 'runtime'), DISPLAY: screen.display,
    ...extraEnv,
  };
  const child = spawn(program, [document], { env, stdio: ['ignore', 'pipe', 'ignore'] });
  const marks = {};
  const waiters = [];
  const mark = (name) => {
    marks[name] ??= { at: performance.now(), cpu: descendantsCpuMs() };
    waiters.splice(0).forEach((wake) => wake());
  };
  let pending = '';
  let ended = false;
  child.on('exit', () => { ended = true; waiters.splice(0).forEach((wake) => wake()); });
  child.stdout.setEncoding('utf8').on('data', (chunk) => {
    const lines = (pending + chunk).split('\n');
    pending = lines.pop();
    for (const line of lines) {
      const signal = line.match(/^asked https:\/\/signal\.invalid\/(\w+)$/);
      if (signal) mark(signal[1]);
      if (line.startsWith('asked blob:') && marks.export) mark('downloaded');
      if (line.startsWith('notice ') && marks.downloaded) mark('saved');
    }
  });
  const reached = async (name) => {
    while (!marks[name]) {
      if (ended) throw new Error(`the harness ended before ${name}`);
      await new Promise((wake) => waiters.push(wake));
    }
    return marks[name];
  };
  return {
    child, screen, marks, reached, downloads: join(home, 'Downloads'),
    stop() {
      child.kill('SIGKILL');
      screen.server.kill();
    },
  };
}

/** One start of the harness on `document`: wall and CPU milliseconds of the intake and the export. */
async function measureTimes(program, document, dir) {
  const run = await startHarness(program, document, dir);
  try {
    await run.reached('downloaded');
  } finally {
    run.stop();
  }
  const { marks } = run;
  // The script waits 300 ms between a step's signal and the step.
  const step = (from, to) => ({ ms: marks[to].at - marks[from].at - 300, cpu: marks[to].cpu - marks[from].cpu });
  return { intake: step('intake', 'listed'), export: step('export', 'downloaded') };
}

/** One start on `document` with the batch's files dropped onto the window: the program's memory around the export. */
async function measureMemory(program, document, dir, paths) {
  const inspector = `127.0.0.1:${await freePort()}`;
  const run = await startHarness(program, document, dir, { WEBKIT_INSPECTOR_HTTP_SERVER: inspector });
  const { pid } = run.child;
  const collected = async () => {
    await webkitCollect(inspector);
    await sleep(1000);
    return treeMemory(pid);
  };
  try {
    await run.reached('ready');
    const window = await waitForWindow(run.screen.display, harnessTitle);
    const shell = await xdotool(run.screen.display, 'getwindowgeometry', '--shell', window);
    const value = (name) => Number(shell.match(new RegExp(`^${name}=(-?\\d+)$`, 'm'))[1]);
    const centre = [value('X') + Math.round(value('WIDTH') / 2), value('Y') + Math.round(value('HEIGHT') / 2)];
    const cleanups = [];
    await drag({ after: (fn) => cleanups.push(fn) }, run.screen.display, { files: paths }, centre);
    cleanups.forEach((fn) => fn());
    await run.reached('listed');
    const before = await collected();
    await run.reached('export');
    const stop = treeSampler(pid);
    await run.reached('downloaded');
    const clicked = performance.now();
    await run.reached('saved');
    const { timeline, ...peak } = stop();
    const bytes = await waitFor('the saved download', () => {
      const [name] = readdirSync(run.downloads).filter((entry) => entry.endsWith('.zip'));
      return name && statSync(join(run.downloads, name)).size;
    });
    await sleep(3000);
    const after = treeMemory(pid);
    const afterCollection = await collected();
    // The page revokes the download's object URL 60 s after the click.
    let revoked = afterCollection;
    if (process.env.BENCH_WINDOW_REVOKED !== '0') {
      await sleep(Math.max(0, clicked + 62000 - performance.now()));
      revoked = await collected();
    }
    return {
      bytes, before, peak, after, afterCollection, revoked,
      exportMs: run.marks.downloaded.at - run.marks.export.at - 300,
      packingAt: run.marks.packing && run.marks.packing.at - run.marks.export.at,
      timeline,
      saveMs: run.marks.saved.at - run.marks.downloaded.at,
    };
  } finally {
    run.stop();
  }
}

const quick = process.env.BENCH_QUICK === '1';
const rounds = Number(process.argv[2] ?? (quick ? 1 : 5));
const memoryRounds = Number(process.env.BENCH_WINDOW_MEMORY_ROUNDS ?? (quick ? 1 : 2));
const only = process.env.BENCH_WINDOW_ONLY?.split(',') ?? Object.keys(scenarios);
const log = (...parts) => console.error('bench window:', ...parts);
const mb = (bytes) => (bytes / MB).toFixed(0);
const loadBefore = loadavg()[0];
const started = Date.now();
const { dir, remove } = scratch('window-bench');
const tables = [];
const results = {};
try {
  for (const [name, scenario] of Object.entries(scenarios).filter(([key]) => only.includes(key))) {
    let paths;
    let bounds;
    if (scenario.candidates && process.env.BENCH_WINDOW_FILES) {
      paths = process.env.BENCH_WINDOW_FILES.split(',');
      bounds = { decoded: 0, canvas: 0 };
    } else if (scenario.candidates) {
      const { dir: batchDir, byFile } = batch();
      const chosen = pick(byFile, scenario.candidates);
      paths = chosen.map((input) => join(batchDir, input.file));
      bounds = imageBounds(itemsOf(chosen, scenario.settings));
    }
    const docs = documents(dir, { ...scenario, images: scenario.images ?? paths.length });
    const arms = {
      product: [harness, docs.product],
      floor: [harness, docs.floor],
      ...(process.env.BENCH_WINDOW_HARNESS && { baseline: [process.env.BENCH_WINDOW_HARNESS, docs.product] }),
      ...Object.fromEntries(Object.entries(docs.baselines).map(([arm, path]) => [arm, [harness, path]])),
    };
    const names = Object.keys(arms).filter((arm) => !process.env.BENCH_WINDOW_ARMS || process.env.BENCH_WINDOW_ARMS.split(',').includes(arm));
    const runs = Object.fromEntries(names.map((arm) => [arm, []]));
    for (let round = 0; round < (paths ? memoryRounds : rounds); round += 1) {
      for (const arm of names.map((_, index) => names[(index + round) % names.length])) {
        const folder = join(dir, `${name}-${arm}-${round}`);
        const result = paths ? await measureMemory(...arms[arm], folder, paths) : await measureTimes(...arms[arm], folder);
        runs[arm].push(result);
        log(name, arm, `round ${round + 1}:`, JSON.stringify({ ...result, timeline: undefined }));
      }
    }
    results[name] = runs;
    if (paths) {
      // Each figure over the start (before the click, after a collection), in MiB; the bound of the
      // targets is given in downloads.
      const row = (arm) => {
        const of = (key, part = 'pss') => median(runs[arm].map((run) => run[key][part] - run.before[part]));
        const download = median(runs[arm].map((run) => run.bytes));
        const holds = webkitMemoryHolds({ peak: of('peak'), afterCollection: of('afterCollection'), revoked: of('revoked'),
          bytes: download }, bounds);
        return `| ${arm} | ${mb(download)} | ${mb(median(runs[arm].map((run) => run.before.pss)))} | ` +
          `${mb(of('peak'))} | ${(of('peak') / download).toFixed(2)} | ${mb(of('peak', 'web'))} / ${mb(of('peak', 'network'))} | ` +
          `${mb(of('peak', 'rss'))} | ${mb(of('after'))} | ${mb(of('afterCollection'))} | ${mb(of('revoked'))} | ` +
          `${(median(runs[arm].map((run) => run.exportMs)) / 1000).toFixed(1)} | ` +
          `peak ${holds.peak ? 'yes' : '**no**'}, after a collection ${holds.collected ? 'yes' : '**no**'} |`;
      };
      tables.push([`${paths.length} WebP photos dropped, print ${large.a} cm / ${large.dpi} DPI into a ZIP; ` +
        `Pss of the program's processes in MiB over the start, medians of ${memoryRounds} round(s). ` +
        `Targets in this engine: ${webkitMemoryTargets.peak}; ${webkitMemoryTargets.collected}.`, '',
      '| arm | download | start | peak | ÷ download | of it web / network | peak, Rss sum | 3 s after the save | after a collection | after the revocation and a collection | export, s | targets |',
      '|---|---|---|---|---|---|---|---|---|---|---|---|',
      ...names.map(row)].join('\n'));
      continue;
    }
    const rows = ['intake', 'export'].flatMap((step) => names.filter((arm) => arm !== 'floor').map((arm) => {
      const ratio = (key) => median(runs[arm].map((run, index) => run[step][key] / runs.floor[index][step][key]));
      const spread = (key) => {
        const each = runs[arm].map((run, index) => run[step][key] / runs.floor[index][step][key]);
        return `[${Math.min(...each).toFixed(2)}–${Math.max(...each).toFixed(2)}]`;
      };
      const ms = median(runs[arm].map((run) => run[step].ms));
      const cpu = median(runs[arm].map((run) => run[step].cpu));
      return `| ${step} | ${arm} | ${ms.toFixed(0)} | ${ratio('ms').toFixed(2)} ${spread('ms')} | ${cpu.toFixed(0)} | ` +
        `${ratio('cpu').toFixed(2)} ${spread('cpu')} |`;
    }));
    tables.push([`${scenario.images} ${scenario.made.slice(6).toUpperCase()} images made in the page, ${rounds} round(s):`, '',
      '| step | arm | ms | ÷ floor, run by run | CPU, ms | ÷ floor |', '|---|---|---|---|---|---|', ...rows].join('\n'));
  }
} finally {
  remove();
}
const load = [loadBefore, loadavg()[0]];
const report = ['# The Linux window', '',
  `Load average ${load.map((l) => l.toFixed(1)).join(' → ')}; ${((Date.now() - started) / 60000).toFixed(1)} min.`, '',
  tables.join('\n\n')].join('\n');
const out = process.env.BENCH_WINDOW_OUT ?? join(root, 'build/bench');
mkdirSync(out, { recursive: true });
writeFileSync(join(out, 'window.json'), JSON.stringify({ load, results }, null, 1));
writeFileSync(join(out, 'window.md'), `${report}\n`);
console.log(report);
