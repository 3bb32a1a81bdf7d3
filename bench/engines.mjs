// make bench, the engines' part: scenarios in Chromium, Firefox ESR and
// WebKitGTK, each through the same adapter as the browser flows, against the
// floor page in the same engine, arms alternating. Writes
// build/bench/engines.{json,md}. Knobs as in bench/run.mjs: BENCH_QUICK=1,
// BENCH_RUNS=n (default 5), BENCH_SEED=n; and
//   BENCH_ENGINES=firefox,webkit     only these engines
//   BENCH_ENGINE_ONLY=print-jpeg     only these scenarios
//   BENCH_DOCUMENT=f                 another build of the page as the product
//   BENCH_BASELINES=a.html,b.html    other builds of the page as more arms,
//                                    each set beside the product
//   BENCH_ENGINE_MEMORY=0            no memory pass (default: in WebKitGTK,
//                                    BENCH_ENGINE_MEMORY_RUNS=n, default 2)
// The memory pass exports the batch's 25 WebP photos in print units into a
// ZIP of about 300 MB and sums the proportional set (Pss) of MiniBrowser's
// processes from /proc, its web and network processes included: before the
// click, the peak, 3 s after the download is saved and 62 s after the
// click, once the download's object URL is revoked. No collection can be
// forced here: WebKit's inspector server, which can ask for one, and its
// WebDriver's session exclude each other (bench/window.mjs forces them in
// the Linux window).
import { writeFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { basename, join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { engines, startBrowser } from '../tests/support/browsers.mjs';
import { sleep, waitFor } from '../tests/support/screen.mjs';
import { root } from '../tests/support/paths.mjs';
import { descendantsCpuMs } from './cpu.mjs';
import { treeMemory, treeSampler } from './memory.mjs';
import { buildFloor, instrument } from './page.mjs';
import { batch, itemsOf, pick, scenarios, sidePixels } from './scenarios.mjs';
import { imageBounds, median } from './stats.mjs';
import { webkitMemoryHolds, webkitMemoryTargets } from './report.mjs';

const env = process.env;
const quick = env.BENCH_QUICK === '1';
const runs = Number(env.BENCH_RUNS ?? (quick ? 1 : 5));
const out = join(root, 'build/bench');
const floorUrl = pathToFileURL(join(out, 'floor.html')).href;
const productUrl = env.BENCH_DOCUMENT && pathToFileURL(resolve(env.BENCH_DOCUMENT)).href;
const baselines = (env.BENCH_BASELINES?.split(',') ?? []).map((file) => ({
  name: basename(file, '.html'), url: pathToFileURL(resolve(file)).href,
}));
const log = (...parts) => console.error('bench engines:', ...parts);
const twentyMinutes = 20 * 60000;

// The scenarios every engine can export: no WebP output, which WebKitGTK
// cannot encode.
const engineScenarios = ['print-jpeg', 'print-png'];
const chosenScenarios = env.BENCH_ENGINE_ONLY?.split(',') ?? engineScenarios;
const { dir: batchDir, byFile } = batch();
const runsOf = scenarios.filter((s) => chosenScenarios.includes(s.name)).map((scenario) => {
  const chosen = pick(byFile, scenario.candidates, quick ? 12 : Infinity);
  return { scenario, paths: chosen.map((input) => join(batchDir, input.file)), count: itemsOf(chosen, scenario).length };
});
buildFloor();

const memoryRuns = Number(env.BENCH_ENGINE_MEMORY_RUNS ?? (quick ? 1 : 2));
const memoryPass = env.BENCH_ENGINE_MEMORY !== '0';
// The kind of export, as bench/window.mjs makes it in the Linux window.
const large = { printing: true, a: 25, dpi: 300 };
const largeInputs = pick(byFile, Array.from({ length: quick ? 6 : 25 }, (_, i) => `webp/w-${String(i + 1).padStart(3, '0')}.webp`));
const largePaths = largeInputs.map((input) => join(batchDir, input.file));
const largeBounds = imageBounds(itemsOf(largeInputs, large));

/** WebKitGTK's peak target over an arm's runs, judged on the medians; the collected one needs a collection. */
function memoryVerdict(list) {
  const over = (key) => median(list.map((run) => run[key].pss - run.before.pss));
  const holds = webkitMemoryHolds({ peak: over('peak'), afterCollection: 0, revoked: 0,
    bytes: median(list.map((run) => run.bytes)) }, largeBounds);
  return `peak ${holds.peak ? 'yes' : '**no**'}`;
}

const at = (marks, label) => marks.find((m) => m.label === label)?.t;

/** The product (or the baseline build) as a user drives it; times from the page's own marks. */
async function runProduct(browser, { scenario, paths, count }, url) {
  const page = await browser.open(url);
  try {
    if (url) {
      await waitFor('the start state',
        () => page.evaluate(() => document.getElementById('summary').textContent !== ''), 20000);
    }
    await page.evaluate(instrument);
    let cpu = descendantsCpuMs();
    await page.setInputFiles('#files', paths);
    const listed = await waitFor('the list',
      () => page.evaluate(() => window.benchMarks.find((m) => m.label.startsWith('list:'))), twentyMinutes);
    const intakeCpuMs = descendantsCpuMs() - cpu;
    if (listed.label !== `list:${count}`) throw new Error(`the page listed ${listed.label.slice(5)} of ${count} images`);
    const intakeMs = listed.t - at(await page.evaluate(() => window.benchMarks), 'intake');
    await page.click(scenario.printing ? '#printMode' : '#pixelMode');
    await page.selectOption('#mode', 'long');
    await page.fill('#a', String(scenario.a));
    if (scenario.printing) await page.fill('#dpi', String(scenario.dpi));
    await page.evaluate(() => { window.benchMarks.length = 0; });
    cpu = descendantsCpuMs();
    await page.click('#run');
    await waitFor('the export',
      () => page.evaluate(() => document.getElementById('status').textContent.startsWith('已生成')), twentyMinutes);
    const exportCpuMs = descendantsCpuMs() - cpu;
    const marks = await page.evaluate(() => window.benchMarks);
    await page.download();
    return { intakeMs, exportMs: at(marks, 'download') - at(marks, 'export'), intakeCpuMs, exportCpuMs };
  } finally {
    await page.close();
  }
}

/** The floor page: the bare steps, timed by its own marks. */
async function runFloor(browser, { scenario, paths, count }) {
  const page = await browser.open(floorUrl);
  try {
    let cpu = descendantsCpuMs();
    await page.setInputFiles('#files', paths);
    await waitFor('the floor intake', () => page.evaluate(() => floor.marks.some((m) => m.label === 'done')), twentyMinutes);
    const intakeCpuMs = descendantsCpuMs() - cpu;
    const taken = await page.evaluate(() => floor.items.length);
    if (taken !== count) throw new Error(`the floor took ${taken} of ${count} images`);
    let marks = await page.evaluate(() => floor.marks.splice(0));
    const intakeMs = at(marks, 'done') - at(marks, 'intake');
    await page.evaluate((settings) => { floor.settings = settings; }, { printing: scenario.printing, side: sidePixels(scenario), dpi: scenario.dpi });
    cpu = descendantsCpuMs();
    await page.click('#run');
    await waitFor('the floor export', () => page.evaluate(() => floor.sizes !== null), twentyMinutes);
    const exportCpuMs = descendantsCpuMs() - cpu;
    marks = await page.evaluate(() => floor.marks.splice(0));
    await page.download();
    return { intakeMs, exportMs: at(marks, 'done') - at(marks, 'export'), intakeCpuMs, exportCpuMs };
  } finally {
    await page.close();
  }
}

/** One export of the large WebP batch, product or floor, with the engine's memory around it. */
async function runMemory(browser, url) {
  const page = await browser.open(url);
  try {
    const isFloor = url === floorUrl;
    await page.setInputFiles('#files', largePaths);
    await waitFor('the list', () => page.evaluate((onFloor, count) => (onFloor
      ? floor.items.length : document.querySelectorAll('#list .file').length) === count, isFloor, largePaths.length),
    twentyMinutes);
    if (isFloor) {
      await page.evaluate((settings) => { floor.settings = settings; }, { printing: true, side: sidePixels(large), dpi: large.dpi });
    } else {
      await page.click('#printMode');
      await page.selectOption('#mode', 'long');
      await page.fill('#a', String(large.a));
      await page.fill('#dpi', String(large.dpi));
    }
    await sleep(2000);
    const before = treeMemory(browser.pid);
    const stop = treeSampler(browser.pid);
    await page.click('#run');
    await waitFor('the export', () => page.evaluate((onFloor) => (onFloor ? floor.sizes !== null
      : document.getElementById('status').textContent.startsWith('已生成')), isFloor), twentyMinutes);
    // The download's link was clicked as the export ended.
    const clicked = performance.now();
    const { bytes } = await page.download();
    const { timeline, ...peak } = stop();
    await sleep(3000);
    const after = treeMemory(browser.pid);
    await sleep(Math.max(0, clicked + 62000 - performance.now()));
    const revoked = treeMemory(browser.pid);
    return { bytes: bytes.length, before, peak, after, revoked, timeline };
  } finally {
    await page.close();
  }
}

const arms = [
  ['product', (browser, run) => runProduct(browser, run, productUrl)],
  ['floor', runFloor],
  ...baselines.map(({ name, url }) => [name, (browser, run) => runProduct(browser, run, url)]),
];

const started = Date.now();
const loadBefore = loadavg()[0];
const results = [];
const memoryResults = [];
for (const engine of engines.filter((name) => !env.BENCH_ENGINES || env.BENCH_ENGINES.split(',').includes(name))) {
  const browser = await startBrowser(engine);
  try {
    if (engine === 'webkit' && memoryPass) {
      const done = { product: [], floor: [] };
      for (let r = 0; r < memoryRuns; r++) {
        for (const name of r % 2 ? ['floor', 'product'] : ['product', 'floor']) {
          done[name].push(await runMemory(browser, name === 'floor' ? floorUrl : productUrl));
          log(engine, 'memory', `run ${r + 1}:`, name, JSON.stringify({ ...done[name].at(-1), timeline: undefined }));
        }
      }
      memoryResults.push({ engine, version: browser.version, images: largePaths.length, runs: done });
    }
    for (const run of runsOf) {
      const done = Object.fromEntries(arms.map(([name]) => [name, []]));
      for (let r = 0; r < runs; r++) {
        // Rotate the order, so no arm always runs on a warmer machine.
        const order = arms.map((_, i) => arms[(i + r) % arms.length]);
        for (const [name, runOne] of order) done[name].push(await runOne(browser, run));
        log(engine, run.scenario.name, `run ${r + 1}:`, arms.map(([name]) => `${name} ${JSON.stringify(done[name].at(-1))}`).join(', '));
      }
      results.push({ engine, version: browser.version, scenario: run.scenario.name, images: run.count, runs: done });
    }
  } finally {
    await browser.close();
  }
}

const machine = {
  cores: cpus().length, runs, quick, minutes: (Date.now() - started) / 60000, load: [loadBefore, loadavg()[0]],
};
const keys = ['exportMs', 'intakeMs'];
const mid = (list, key) => median(list.map((one) => one[key]));
// The median of the arms' medians, and the spread of the runs' own ratios
// (each run's arms ran back to back), so noise shows beside the figure.
function ratioCell(result, of, to, key) {
  const a = result.runs[of];
  const b = result.runs[to];
  const perRun = a.map((one, i) => one[key] / b[i][key]);
  const spread = runs > 1 ? ` [${Math.min(...perRun).toFixed(2)}–${Math.max(...perRun).toFixed(2)}]` : '';
  return `${(mid(a, key) / mid(b, key)).toFixed(2)}${spread}`;
}
const perImage = (result, key) => Math.round(mid(result.runs.product, key) / result.images);
const columns = [
  ['export, ms per image', (result) => perImage(result, 'exportMs')],
  ['÷ floor', (result) => ratioCell(result, 'product', 'floor', 'exportMs')],
  ['CPU ÷ floor', (result) => ratioCell(result, 'product', 'floor', 'exportCpuMs')],
  ['intake, ms per image', (result) => perImage(result, 'intakeMs')],
  ['÷ floor', (result) => ratioCell(result, 'product', 'floor', 'intakeMs')],
  ['CPU ÷ floor', (result) => ratioCell(result, 'product', 'floor', 'intakeCpuMs')],
  ...baselines.flatMap(({ name }) => keys.map((key) => [`÷ ${name}, ${key.replace('Ms', '')}`,
    (result) => `${ratioCell(result, 'product', name, key)}, CPU ${ratioCell(result, 'product', name, key.replace('Ms', 'CpuMs'))}`])),
];
function memoryReport() {
  if (!memoryResults.length) return [];
  const MiB = 2 ** 20;
  const mib = (bytes) => (bytes / MiB).toFixed(0);
  const rows = memoryResults.flatMap(({ version, images, runs: done }) => ['product', 'floor'].map((arm) => {
    const list = done[arm];
    const over = (key, part = 'pss') => median(list.map((run) => run[key][part] - run.before[part]));
    const download = median(list.map((run) => run.bytes));
    const verdict = memoryVerdict(list);
    return `| ${version} | ${arm} | ${images} | ${mib(download)} | ${mib(median(list.map((run) => run.before.pss)))} | ` +
      `${mib(over('peak'))} | ${(over('peak') / download).toFixed(2)} | ${mib(over('peak', 'web'))} / ${mib(over('peak', 'network'))} | ` +
      `${mib(over('after'))} | ${mib(over('revoked'))} | ${verdict} |`;
  }));
  return ['', `## Memory, WebKitGTK: WebP photos, print ${large.a} cm / ${large.dpi} DPI into a ZIP`, '',
    `Pss of MiniBrowser's processes summed, in MiB over the start (2 s before the click); medians of ${memoryRuns} run(s). ` +
      `No collection is forced (window.md has the figures after one). Target in this engine: ${webkitMemoryTargets.peak}.`, '',
    '| engine | arm | images | download | start | peak | ÷ download | of it web / network | 3 s after the save | 62 s after the click | target |',
    '|---|---|---|---|---|---|---|---|---|---|---|', ...rows];
}

const report = [
  '# The scenarios in three engines', '',
  `Medians of ${runs} run(s), arms alternating; in brackets the lowest and highest ratio of one run's arms. ` +
    'Times are the pages\' own marks; CPU is the time the engine\'s processes spent over the same step, ' +
    'which other work on the machine moves far less. ' +
    `${machine.cores} cores, load ${machine.load.map((l) => l.toFixed(1)).join(' → ')}; ${machine.minutes.toFixed(1)} min.`, '',
  `| engine | scenario | images | ${columns.map(([title]) => title).join(' | ')} |`,
  `|---|---|---|${columns.map(() => '---|').join('')}`,
  ...results.map((result) => `| ${result.version} | ${result.scenario} | ${result.images} | ` +
    `${columns.map(([, cell]) => cell(result)).join(' | ')} |`),
  ...memoryReport(),
].join('\n');
writeFileSync(join(out, 'engines.json'), JSON.stringify({ machine, results, memory: memoryResults }, null, 1));
writeFileSync(join(out, 'engines.md'), `${report}\n`);
console.log(report);
