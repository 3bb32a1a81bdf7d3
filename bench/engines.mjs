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
import { writeFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { basename, join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { engines, startBrowser } from '../tests/support/browsers.mjs';
import { waitFor } from '../tests/support/screen.mjs';
import { root } from '../tests/support/paths.mjs';
import { descendantsCpuMs } from './cpu.mjs';
import { buildFloor, instrument } from './page.mjs';
import { batch, itemsOf, pick, scenarios, sidePixels } from './scenarios.mjs';
import { median } from './stats.mjs';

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

const arms = [
  ['product', (browser, run) => runProduct(browser, run, productUrl)],
  ['floor', runFloor],
  ...baselines.map(({ name, url }) => [name, (browser, run) => runProduct(browser, run, url)]),
];

const started = Date.now();
const loadBefore = loadavg()[0];
const results = [];
for (const engine of engines.filter((name) => !env.BENCH_ENGINES || env.BENCH_ENGINES.split(',').includes(name))) {
  const browser = await startBrowser(engine);
  try {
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
].join('\n');
writeFileSync(join(out, 'engines.json'), JSON.stringify({ machine, results }, null, 1));
writeFileSync(join(out, 'engines.md'), `${report}\n`);
console.log(report);
