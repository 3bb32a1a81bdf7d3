// make fuzz: node fuzz/run.mjs [--seed N] [--count N] [--workers N] [--batch N]
// Each worker fuzzes its own page with its own seed (seed, seed+1, ...), so a
// finding names the seed and batch that replay it. CADRIX_DOCUMENT points
// the fuzzer at another build of the page.
import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { parseArgs } from 'node:util';
import { launch } from '../tests/support/chromium.mjs';
import { root } from '../tests/support/paths.mjs';
import { runFuzz } from './harness.mjs';

const { values } = parseArgs({
  options: {
    seed: { type: 'string', default: '1' },
    count: { type: 'string', default: '3000' },
    workers: { type: 'string', default: '4' },
    batch: { type: 'string', default: '10' },
  },
});
const seed = Number(values.seed);
const count = Number(values.count);
const workers = Math.max(1, Number(values.workers));
const url = process.env.CADRIX_DOCUMENT ? pathToFileURL(resolve(process.env.CADRIX_DOCUMENT)).href : undefined;
const findingsDir = join(root, 'build/fuzz');
mkdirSync(findingsDir, { recursive: true });

const started = Date.now();
const browser = await launch();
const runs = await Promise.all(Array.from({ length: workers }, (_, w) => runFuzz({
  seed: seed + w,
  count: Math.ceil(count / workers),
  batch: Number(values.batch),
  browser,
  url,
  findingsDir,
  log: (line) => console.log(line),
})));
await browser.close();

const total = {};
for (const { figures } of runs) {
  for (const [key, value] of Object.entries(figures)) if (key !== 'seed') total[key] = (total[key] ?? 0) + value;
}
const seconds = Math.round((Date.now() - started) / 1000);
console.log(`\nseeds ${seed}..${seed + workers - 1}, ${seconds} s`);
console.log(`inputs tried ${total.inputs} (files and archives) in ${total.batches} batches: ${total.accepted} images taken into the list, ${total.refused} failures reported`);
console.log(`exports ${total.exports}, failed ${total.failedExports}`);
console.log(`crashes ${total.crashes}, hangs ${total.hangs}, unreported failures ${total.unreported}, uncaught errors ${total.errors}, controls left disabled ${total.stuck}, bitmaps or canvases kept ${total.unreleased}, unsafe paths in downloads ${total.unsafeNames}, markup run or inserted ${total.injected}`);
console.log(`images cut short and taken ${total.cutTaken}, outputs of one colour from a source of more ${total.blankOutputs}`);
const findings = runs.flatMap((r) => r.findings);
if (findings.length) console.log(`findings saved under ${findingsDir}`);
process.exit(findings.length ? 1 : 0);
