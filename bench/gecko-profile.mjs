// Where Firefox's time goes, the product against the floor: one Firefox ESR
// session under its own sampling profiler (Gecko's, 1 ms), each arm's intake
// and export of one scenario run in turn, then the content main thread of
// each step split into the parts that showed the page's excess:
//   node bench/gecko-profile.mjs     BENCH_ENGINE_ONLY=print-jpeg (default)
//   BENCH_RUNS=n                     runs of each arm (default 3)
//   BENCH_DOCUMENT=f                 another build of the page as the product
// For each step and arm, medians over the runs: the step's wall time; the
// main thread's CPU and its idle time; until the first decode begins (for an
// archive, its reading and opening); per image, from one decode's start to
// the next; and after the last decode began. Writes build/bench/gecko/.
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { startBrowser } from '../tests/support/browsers.mjs';
import { waitFor } from '../tests/support/screen.mjs';
import { root } from '../tests/support/paths.mjs';
import { buildFloor, instrument } from './page.mjs';
import { batch, pick, scenarios, sidePixels } from './scenarios.mjs';
import { median } from './stats.mjs';

const env = process.env;
const runs = Number(env.BENCH_RUNS ?? 3);
const out = join(root, 'build/bench/gecko');
const profilePath = join(out, 'profile.json');
const scenario = scenarios.find((s) => s.name === (env.BENCH_ENGINE_ONLY ?? 'print-jpeg'));
const { dir: batchDir, byFile } = batch();
const paths = pick(byFile, scenario.candidates, Infinity)
  .map((input) => join(batchDir, input.file));
const urls = {
  product: pathToFileURL(resolve(env.BENCH_DOCUMENT ?? join(root, 'build/page/cadrix.html'))).href,
  floor: pathToFileURL(join(root, 'build/bench/floor.html')).href,
};
const minutes = 60000;
buildFloor();
mkdirSync(out, { recursive: true });
rmSync(profilePath, { force: true });

// Read by Firefox at start-up; the profile is written when it quits.
Object.assign(env, {
  MOZ_PROFILER_STARTUP: '1',
  MOZ_PROFILER_STARTUP_INTERVAL: '1',
  MOZ_PROFILER_STARTUP_ENTRIES: '12000000',
  MOZ_PROFILER_STARTUP_FEATURES: 'js,cpu',
  MOZ_PROFILER_STARTUP_FILTERS: 'GeckoMain',
  MOZ_PROFILER_SHUTDOWN: profilePath,
});

/** Each step as [start, end] in epoch milliseconds, the profile's own clock. */
async function runArm(browser, arm) {
  const page = await browser.open(urls[arm]);
  try {
    const product = arm === 'product';
    if (product) {
      await waitFor('the start state', () => page.evaluate(() => document.getElementById('summary').textContent !== ''), 20000);
      await page.evaluate(instrument);
    }
    const marks = () => page.evaluate(() => (window.benchMarks ?? floor.marks)
      .map(({ label, t }) => ({ label, t: performance.timeOrigin + t })));
    const at = (list, label) => list.find((m) => m.label === label || m.label.startsWith(`${label}:`))?.t;
    await page.setInputFiles('#files', paths);
    await waitFor('the intake', async () => at(await marks(), product ? 'list' : 'done'), 20 * minutes);
    const taken = await marks();
    const intake = [at(taken, 'intake'), at(taken, product ? 'list' : 'done')];
    await page.evaluate(() => (window.benchMarks ?? floor.marks).splice(0));
    if (product) {
      await page.click('#printMode');
      await page.selectOption('#mode', 'long');
      await page.fill('#a', String(scenario.a));
      await page.fill('#dpi', String(scenario.dpi));
      await page.evaluate(() => window.benchMarks.splice(0));
    } else {
      await page.evaluate((settings) => { floor.settings = settings; },
        { printing: scenario.printing, side: sidePixels(scenario), dpi: scenario.dpi });
    }
    await page.click('#run');
    await waitFor('the export', async () => at(await marks(), product ? 'download' : 'done'), 20 * minutes);
    const exported = await marks();
    await page.download();
    return { intake, export: [at(exported, 'export'), at(exported, product ? 'download' : 'done')] };
  } finally {
    await page.close();
  }
}

const steps = [];
const browser = await startBrowser('firefox');
try {
  for (let r = 0; r < runs; r++) {
    for (const arm of r % 2 ? ['floor', 'product'] : ['product', 'floor']) {
      const timed = await runArm(browser, arm);
      for (const step of ['intake', 'export']) steps.push({ arm, step, start: timed[step][0], end: timed[step][1] });
      console.error('bench gecko:', arm, `run ${r + 1}`, steps.slice(-2).map((s) => `${s.step} ${Math.round(s.end - s.start)} ms`).join(', '));
    }
  }
} finally {
  await browser.close();
}

// ---- The profile ----------------------------------------------------------

// Firefox may still be writing it when the session has closed.
async function readProfile() {
  for (let tries = 0; ; tries++) {
    try {
      return JSON.parse(readFileSync(profilePath, 'utf8'));
    } catch (error) {
      if (tries === 60) throw new Error(`no whole profile at ${profilePath}: ${error.message}`);
      await new Promise((done) => setTimeout(done, 500));
    }
  }
}

const profile = await readProfile();
const mainThreads = [];
(function collect(process) {
  // Type 0 is the parent process; the pages run in content processes.
  if (process.meta.processType !== 0) {
    mainThreads.push(...process.threads.filter((t) => t.name === 'GeckoMain').map((thread) => ({ thread, zero: process.meta.startTime })));
  }
  for (const child of process.processes ?? []) collect(child);
})(profile);

function samplesOf({ thread, zero }, { start, end }) {
  const s = thread.samples.schema;
  return thread.samples.data.map((row) => ({ t: zero + row[s.time], cpu: (row[s.threadCPUDelta] ?? 0) / 1e6, stack: row[s.stack] }))
    .filter(({ t }) => t >= start && t <= end);
}

const decoding = ({ thread }, stack) => {
  const { frame, prefix } = thread.stackTable.schema;
  for (let at = stack; at !== null && at !== undefined; at = thread.stackTable.data[at][prefix]) {
    const location = thread.frameTable.data[thread.stackTable.data[at][frame]][thread.frameTable.schema.location];
    if (thread.stringTable[location] === 'Image decoding') return true;
  }
  return false;
};

/** One step's figures from the busiest content main thread over it. */
function split(step) {
  const candidates = mainThreads.map((main) => ({ main, samples: samplesOf(main, step) }));
  const cpuOf = (samples) => samples.reduce((sum, { cpu }) => sum + cpu, 0);
  const { main, samples } = candidates.reduce((a, b) => (cpuOf(b.samples) > cpuOf(a.samples) ? b : a));
  let idle = 0;
  const decodeStarts = [];
  let inDecode = false;
  samples.forEach((sample, i) => {
    idle += Math.max(0, (i ? sample.t - samples[i - 1].t : 1) - sample.cpu);
    const now = decoding(main, sample.stack);
    if (now && !inDecode) decodeStarts.push(sample.t);
    inDecode = now;
  });
  const gaps = decodeStarts.slice(1).map((t, i) => t - decodeStarts[i]);
  return {
    wall: step.end - step.start,
    cpu: cpuOf(samples),
    idle,
    beforeFirstDecode: decodeStarts[0] - step.start,
    perImage: median(gaps),
    afterLastDecode: step.end - decodeStarts.at(-1),
  };
}

const figures = steps.map((step) => ({ arm: step.arm, step: step.step, ...split(step) }));
const columns = ['wall', 'cpu', 'idle', 'beforeFirstDecode', 'perImage', 'afterLastDecode'];
const rows = ['intake', 'export'].flatMap((step) => ['product', 'floor'].map((arm) => {
  const mine = figures.filter((f) => f.arm === arm && f.step === step);
  return `| ${step} | ${arm} | ${columns.map((key) => median(mine.map((f) => f[key])).toFixed(0)).join(' | ')} |`;
}));
const report = [
  `# Firefox ESR's content main thread, ${scenario.name}`, '',
  `Medians of ${runs} runs, ms. Per image: from one decode's start to the next.`, '',
  '| step | arm | wall | main thread CPU | idle | before the first decode | per image | after the last decode began |',
  '|---|---|---|---|---|---|---|---|',
  ...rows,
].join('\n');
writeFileSync(join(out, 'figures.json'), JSON.stringify(figures, null, 1));
writeFileSync(join(out, 'report.md'), `${report}\n`);
console.log(report);
