// make bench: the product against the floor and the command-line peers on a
// seeded batch; writes build/bench/{results.json,report.md,per-image.png}.
//   BENCH_QUICK=1      12 images a scenario, one run (docs/performance.md says how long)
//   BENCH_RUNS=n       runs of the product and the floor (median; default 5)
//   BENCH_PEER_RUNS=n  runs of each peer (default 1)
//   BENCH_PEER_IMAGES=n images of each scenario that the peers convert (default 5)
//   BENCH_ONLY=a,b     only these scenarios
//   BENCH_SEED=n       another batch
//   BENCH_TRACE=1      a Chromium trace of each scenario's first product export
//   BENCH_DOCUMENT=f   another build of the page in place of build/page/cadrix.html
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { join } from 'node:path';
import { launch } from '../tests/support/chromium.mjs';
import { root } from '../tests/support/paths.mjs';
import { buildFloor, runFloor, runProduct } from './page.mjs';
import { peers, runPeer, versions } from './peers.mjs';
import { batch, itemsOf, outputCap, pick, scenarios, sidePixels } from './scenarios.mjs';
import { imageBounds, median, medianImages, summarise } from './stats.mjs';
import { writeReport } from './report.mjs';
import { plot } from './plot.mjs';

const env = process.env;
const quick = env.BENCH_QUICK === '1';
const runs = Number(env.BENCH_RUNS ?? (quick ? 1 : 5));
const peerRuns = Number(env.BENCH_PEER_RUNS ?? 1);
const peerImages = Number(env.BENCH_PEER_IMAGES ?? (quick ? 3 : 5));
const limit = quick ? 12 : Infinity;
const only = env.BENCH_ONLY?.split(',');
const out = join(root, 'build/bench');
const log = (...parts) => console.error('bench:', ...parts);
const mb = (bytes) => `${(bytes / 2 ** 20).toFixed(1)} MB`;

const { dir: batchDir, byFile } = batch();
buildFloor();

const started = Date.now();
const loadBefore = loadavg()[0];
const browser = await launch();
const browserSession = await browser.newBrowserCDPSession();
const chromium = browser.version();

// The prefix of the candidates whose outputs fill the cap to `fill`, from
// one floor run; kept beside the batch for this Chromium.
async function nearCap(scenario) {
  const cache = join(batchDir, `${scenario.name}.json`);
  const cached = existsSync(cache) && JSON.parse(readFileSync(cache, 'utf8'));
  let chosen = pick(byFile, scenario.candidates);
  if (cached?.chromium === chromium) return chosen.slice(0, cached.files);
  log(scenario.name, 'measuring output sizes to fill the cap');
  const items = itemsOf(chosen, scenario);
  const { sizes } = await runFloor(browser, browserSession, {
    paths: chosen.map((c) => join(batchDir, c.file)), count: items.length, scenario, side: sidePixels(scenario),
  });
  let total = 0;
  let images = 0;
  let files = 0;
  for (const input of chosen) {
    const grown = sizes.slice(images, images + input.images.length).reduce((a, b) => a + b, 0);
    if (total + grown > scenario.fill * outputCap) break;
    total += grown;
    images += input.images.length;
    files += 1;
  }
  writeFileSync(cache, JSON.stringify({ chromium, files, total }));
  return chosen.slice(0, files);
}

/** `count` indices spread evenly over a list of `length`, first and last included. */
function spread(length, count) {
  if (length <= count) return Array.from({ length }, (_, i) => i);
  if (count <= 1) return count === 1 ? [0] : [];
  return Array.from({ length: count }, (_, i) => Math.round((i * (length - 1)) / (count - 1)));
}

const results = [];
for (const scenario of scenarios.filter((s) => !only || only.includes(s.name))) {
  const chosen = scenario.fill && !quick ? await nearCap(scenario) : pick(byFile, scenario.candidates, limit);
  const items = itemsOf(chosen, scenario);
  const inputBytes = items.reduce((sum, item) => sum + item.bytes, 0);
  log(scenario.name, `${items.length} images, ${mb(inputBytes)} in ${chosen.length} files`);
  const run = { paths: chosen.map((c) => join(batchDir, c.file)), count: items.length, scenario, side: sidePixels(scenario) };

  const product = [];
  const floor = [];
  for (let r = 0; r < runs; r++) {
    // Alternate the order, so neither side always runs on a warmer machine.
    const order = r % 2 ? [['floor', runFloor, floor], ['product', runProduct, product]]
      : [['product', runProduct, product], ['floor', runFloor, floor]];
    for (const [name, runOne, into] of order) {
      const trace = env.BENCH_TRACE && r === 0 && name === 'product' ? join(out, `trace-${scenario.name}.json`) : undefined;
      const result = await runOne(browser, browserSession, { ...run, trace });
      into.push(result);
      log(scenario.name, `${name} run ${r + 1}: intake ${result.intake.ms.toFixed(0)} ms, export ${result.export.ms.toFixed(0)} ms, ${mb(result.bytes)}`);
    }
  }

  // The peers take a sample spread over the list: one process per image is
  // slow enough that the whole list would dominate the bench's time.
  const sample = spread(items.length, peerImages);
  const peerResults = {};
  const converts = scenario.printing || items.some((item) => item.target[0] !== item.width || item.target[1] !== item.height);
  if (converts) {
    const sampled = sample.map((i) => items[i]);
    for (const peer of peers) {
      const peerRunsDone = Array.from({ length: peerRuns }, () =>
        runPeer(peer, sampled, batchDir, `/tmp/cadrix-bench-${process.pid}`, scenario.dpi));
      peerResults[peer.name] = {
        ms: median(peerRunsDone.map((p) => p.ms)),
        images: medianImages(peerRunsDone.map((p) => p.images)),
      };
      log(scenario.name, `${peer.name}: ${peerResults[peer.name].ms.toFixed(0)} ms for ${sample.length} images`);
    }
  }

  results.push({
    scenario: { name: scenario.name, title: scenario.title },
    images: items.length,
    inputBytes,
    megapixels: items.map((item) => (item.width * item.height) / 1e6),
    bounds: imageBounds(items),
    product: summarise(product, items),
    floor: summarise(floor, items),
    sample,
    peers: peerResults,
  });
}
await browser.close();

const machine = {
  cores: cpus().length,
  cpu: cpus()[0]?.model ?? '',
  memory: Math.round(readFileSync('/proc/meminfo', 'utf8').match(/MemTotal:\s+(\d+)/)[1] / 2 ** 20),
  chromium,
  ...versions(),
  node: process.version,
  runs,
  peerRuns,
  peerImages,
  quick,
  minutes: (Date.now() - started) / 60000,
  load: [loadBefore, loadavg()[0]],
};
writeFileSync(join(out, 'results.json'), JSON.stringify({ machine, results }, null, 1));
const report = writeReport(join(out, 'report.md'), machine, results, peers);
await plot(join(out, 'per-image.png'), results, peers);
console.log(report);
