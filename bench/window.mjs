// The intake and the export in the Linux window itself, not in MiniBrowser:
// the window facility's test harness (build/launcher-linux/facility_harness,
// `make test-launcher` builds it) shows the built page, or the floor page,
// with a script of the bench's own added at its end. The page's security
// policy is taken out for it, so the script can make eight 4000 × 3000 JPEGs
// in the page, hand them to the file input as a user's pick and click the
// run button. It tells each step by a navigation to signal.invalid, which
// the facility refuses after printing the harness's "asked" line; the
// export ends at the download link's own navigation. CPU of the window's
// process tree and its Xvfb screen, from /proc, over each step. Arms
// alternate; `node bench/window.mjs [rounds]` (default 5), and
// BENCH_WINDOW_HARNESS=path sets another build of the harness as one more
// arm on the product. Prints the figures.
import { spawn } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { scratch } from '../tests/support/files.mjs';
import { root } from '../tests/support/paths.mjs';
import { startScreen } from '../tests/support/screen.mjs';
import { descendantsCpuMs } from './cpu.mjs';
import { buildFloor } from './page.mjs';
import { sidePixels } from './scenarios.mjs';
import { median } from './stats.mjs';

const harness = join(root, 'build/launcher-linux/facility_harness');
const images = 8;
// The page's own settings as it opens; the floor is told them.
const defaults = { printing: true, a: 20, dpi: 300 };
const floorSettings = JSON.stringify({ printing: true, side: sidePixels(defaults), dpi: defaults.dpi });

const driver = `<script>addEventListener('load', () => setTimeout(async () => {
  const signal = (what) => { location.href = 'https://signal.invalid/' + what; };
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
    files.push(new File([await new Promise((done) => canvas.toBlob(done, 'image/jpeg', 0.92))], 'p' + i + '.jpg',
      { type: 'image/jpeg' }));
  }
  const picked = new DataTransfer();
  files.forEach((file) => picked.items.add(file));
  const pause = (ms) => new Promise((done) => setTimeout(done, ms));
  signal('intake');
  await pause(300);
  const input = document.getElementById('files');
  input.files = picked.files;
  input.dispatchEvent(new Event('change', { bubbles: true }));
  while (document.querySelectorAll('#list .file').length < ${images}) await pause(5);
  signal('listed');
  await pause(1000);
  signal('export');
  if (typeof floor !== 'undefined') floor.settings = ${floorSettings};
  await pause(300);
  document.getElementById('run').click();
}, 3000));</script>`;

function documents(dir) {
  buildFloor();
  const withDriver = (file) => {
    const html = readFileSync(join(root, file), 'utf8').replace(/<meta http-equiv="Content-Security-Policy"[^>]*>/, '');
    const path = join(dir, file.replaceAll('/', '-'));
    writeFileSync(path, html + driver);
    return path;
  };
  return { product: withDriver('build/page/cadrix.html'), floor: withDriver('build/bench/floor.html') };
}

/** One start of the harness on `document`: wall and CPU milliseconds of the intake and the export. */
async function measure(program, document, dir) {
  const screen = await startScreen();
  const home = join(dir, 'home');
  mkdirSync(join(home, 'runtime'), { recursive: true, mode: 0o700 });
  const env = { PATH: process.env.PATH, LANG: 'C.UTF-8', HOME: home, XDG_RUNTIME_DIR: join(home, 'runtime'), DISPLAY: screen.display };
  const child = spawn(program, [document], { env, stdio: ['ignore', 'pipe', 'ignore'] });
  const marks = {};
  const mark = (name) => { marks[name] ??= { at: performance.now(), cpu: descendantsCpuMs() }; };
  let pending = '';
  try {
    await new Promise((resolve, reject) => {
      child.on('exit', () => reject(new Error('the harness ended before the download')));
      child.stdout.setEncoding('utf8').on('data', (chunk) => {
        const lines = (pending + chunk).split('\n');
        pending = lines.pop();
        for (const line of lines) {
          const signal = line.match(/^asked https:\/\/signal\.invalid\/(\w+)$/);
          if (signal) mark(signal[1]);
          if (line.startsWith('asked blob:') && marks.export) {
            mark('downloaded');
            resolve();
          }
        }
      });
    });
  } finally {
    child.kill('SIGKILL');
    screen.server.kill();
  }
  // The script waits 300 ms between a step's signal and the step.
  const step = (from, to) => ({ ms: marks[to].at - marks[from].at - 300, cpu: marks[to].cpu - marks[from].cpu });
  return { intake: step('intake', 'listed'), export: step('export', 'downloaded') };
}

const rounds = Number(process.argv[2] ?? 5);
const { dir, remove } = scratch('window-bench');
try {
  const docs = documents(dir);
  const arms = {
    product: [harness, docs.product],
    floor: [harness, docs.floor],
    ...(process.env.BENCH_WINDOW_HARNESS && { baseline: [process.env.BENCH_WINDOW_HARNESS, docs.product] }),
  };
  const names = Object.keys(arms);
  const runs = Object.fromEntries(names.map((name) => [name, []]));
  for (let round = 0; round < rounds; round += 1) {
    for (const name of names.map((_, index) => names[(index + round) % names.length])) {
      runs[name].push(await measure(...arms[name], join(dir, `${name}-${round}`)));
    }
  }
  const rows = ['intake', 'export'].flatMap((step) => names.filter((name) => name !== 'floor').map((name) => {
    const ratio = (key) => median(runs[name].map((run, index) => run[step][key] / runs.floor[index][step][key]));
    const ms = median(runs[name].map((run) => run[step].ms));
    const cpu = median(runs[name].map((run) => run[step].cpu));
    return `| ${step} | ${name} | ${ms.toFixed(0)} | ${ratio('ms').toFixed(2)} | ${cpu.toFixed(0)} | ${ratio('cpu').toFixed(2)} |`;
  }));
  console.log(['| step | arm | ms | ÷ floor, run by run | CPU, ms | ÷ floor |', '|---|---|---|---|---|---|', ...rows].join('\n'));
} finally {
  remove();
}
