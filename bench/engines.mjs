// make bench, the engines' part: the JPEG print scenario in Chromium,
// Firefox ESR and WebKitGTK, each through the same adapter as the browser
// flows, against the floor page in the same engine. Writes
// build/bench/engines.{json,md}. Knobs as in bench/run.mjs: BENCH_QUICK=1,
// BENCH_RUNS=n, BENCH_SEED=n; and BENCH_ENGINES=firefox,webkit for only those.
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { engines, startBrowser } from '../tests/support/browsers.mjs';
import { waitFor } from '../tests/support/screen.mjs';
import { root } from '../tests/support/paths.mjs';
import { buildFloor, instrument } from './page.mjs';
import { inputs, itemsOf, pick, readManifest, scenarios } from './scenarios.mjs';
import { median } from './stats.mjs';

const env = process.env;
const quick = env.BENCH_QUICK === '1';
const runs = Number(env.BENCH_RUNS ?? (quick ? 1 : 3));
const out = join(root, 'build/bench');
const floorUrl = pathToFileURL(join(out, 'floor.html')).href;
const log = (...parts) => console.error('bench engines:', ...parts);
const twentyMinutes = 20 * 60000;

const scenario = scenarios.find((s) => s.name === 'print-jpeg');
const batchDir = join(root, execFileSync(join(root, 'bench/batch.sh'), [env.BENCH_SEED ?? '20260531'],
  { cwd: root, encoding: 'utf8', stdio: ['ignore', 'pipe', 'inherit'] }).trim());
const chosen = pick(inputs(batchDir, readManifest(batchDir)), scenario.candidates, quick ? 12 : Infinity);
const paths = chosen.map((input) => join(batchDir, input.file));
const count = itemsOf(chosen, scenario).length;
buildFloor();

const at = (marks, label) => marks.find((m) => m.label === label)?.t;

/** The product as a user drives it; times from the page's own marks. */
async function runProduct(browser) {
  const page = await browser.open();
  try {
    await page.evaluate(instrument);
    await page.setFiles(paths);
    const listed = await waitFor('the list',
      () => page.evaluate(() => window.benchMarks.find((m) => m.label.startsWith('list:'))), twentyMinutes);
    if (listed.label !== `list:${count}`) throw new Error(`the page listed ${listed.label.slice(5)} of ${count} images`);
    const intakeMs = listed.t - at(await page.evaluate(() => window.benchMarks), 'intake');
    await page.click('#printMode');
    await page.choose('#mode', 'long');
    await page.fill('#a', String(scenario.a));
    await page.fill('#dpi', String(scenario.dpi));
    await page.evaluate(() => { window.benchMarks.length = 0; });
    await page.click('#run');
    await waitFor('the export',
      () => page.evaluate(() => document.getElementById('status').textContent.startsWith('已生成')), twentyMinutes);
    const marks = await page.evaluate(() => window.benchMarks);
    await page.download();
    return { intakeMs, exportMs: at(marks, 'download') - at(marks, 'export') };
  } finally {
    await page.close();
  }
}

/** The floor page: the bare steps, timed by its own marks. */
async function runFloor(browser) {
  const page = await browser.open(floorUrl);
  try {
    await page.setFiles(paths);
    await waitFor('the floor intake', () => page.evaluate(() => floor.marks.some((m) => m.label === 'done')), twentyMinutes);
    const taken = await page.evaluate(() => floor.items.length);
    if (taken !== count) throw new Error(`the floor took ${taken} of ${count} images`);
    let marks = await page.evaluate(() => floor.marks.splice(0));
    const intakeMs = at(marks, 'done') - at(marks, 'intake');
    await page.evaluate((settings) => { floor.settings = settings; }, { printing: true, side: 2362, dpi: scenario.dpi });
    await page.click('#run');
    await waitFor('the floor export', () => page.evaluate(() => floor.sizes !== null), twentyMinutes);
    marks = await page.evaluate(() => floor.marks.splice(0));
    await page.download();
    return { intakeMs, exportMs: at(marks, 'done') - at(marks, 'export') };
  } finally {
    await page.close();
  }
}

const started = Date.now();
const loadBefore = loadavg()[0];
const results = [];
for (const engine of engines.filter((name) => !env.BENCH_ENGINES || env.BENCH_ENGINES.split(',').includes(name))) {
  const browser = await startBrowser(engine);
  const product = [];
  const floorRuns = [];
  try {
    for (let r = 0; r < runs; r++) {
      // Alternate the order, so neither side always runs on a warmer machine.
      const order = r % 2 ? [[runFloor, floorRuns], [runProduct, product]] : [[runProduct, product], [runFloor, floorRuns]];
      for (const [runOne, into] of order) into.push(await runOne(browser));
      log(engine, `run ${r + 1}: product ${JSON.stringify(product.at(-1))}, floor ${JSON.stringify(floorRuns.at(-1))}`);
    }
  } finally {
    await browser.close();
  }
  const mid = (list, key) => median(list.map((run) => run[key]));
  results.push({
    engine, version: browser.version, images: count,
    product: { intakeMs: mid(product, 'intakeMs'), exportMs: mid(product, 'exportMs') },
    floor: { intakeMs: mid(floorRuns, 'intakeMs'), exportMs: mid(floorRuns, 'exportMs') },
  });
}

const machine = {
  cores: cpus().length, runs, quick, minutes: (Date.now() - started) / 60000, load: [loadBefore, loadavg()[0]],
};
const perImage = (ms) => Math.round(ms / count);
const ratio = (a, b) => (a / b).toFixed(2);
const report = [
  `# ${scenario.title} in three engines`, '',
  `${count} images; medians of ${runs} run(s); ${machine.cores} cores, load ${machine.load.map((l) => l.toFixed(1)).join(' → ')}; ` +
    `${machine.minutes.toFixed(1)} min.`, '',
  '| engine | export, ms per image | ÷ floor | intake, ms per image | ÷ floor |',
  '|---|---|---|---|---|',
  ...results.map(({ version, product, floor }) => `| ${version} | ${perImage(product.exportMs)} | ${ratio(product.exportMs, floor.exportMs)} | ` +
    `${perImage(product.intakeMs)} | ${ratio(product.intakeMs, floor.intakeMs)} |`),
].join('\n');
writeFileSync(join(out, 'engines.json'), JSON.stringify({ machine, results }, null, 1));
writeFileSync(join(out, 'engines.md'), `${report}\n`);
console.log(report);
