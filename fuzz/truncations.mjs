// make fuzz-cuts: node fuzz/truncations.mjs [--points N] [--engines chromium,firefox,webkit]
// Every still image of the corpus's photo folders, whole and cut at N points
// and just before its end, through the picker of the built page in each
// engine, as an interrupted copy leaves them: no image cut before its end
// may get a row, and no output may be of one colour where its source is
// not. The findings' files are saved under build/fuzz/cuts.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { engines, startBrowser } from '../tests/support/browsers.mjs';
import { corpusFiles } from '../tests/support/corpus.mjs';
import { downloadedImages } from '../tests/support/downloads.mjs';
import { scratch } from '../tests/support/files.mjs';
import { intake, runExport, snapshot } from '../tests/support/page.mjs';
import { root } from '../tests/support/paths.mjs';
import { waitFor } from '../tests/support/screen.mjs';
import { endsWithin, signatureType } from '../tests/support/structure.mjs';
import { blankOutput } from './oracle.mjs';

const { values } = parseArgs({
  options: {
    points: { type: 'string', default: '16' },
    engines: { type: 'string', default: engines.join(',') },
    batch: { type: 'string', default: '50' },
  },
});
const points = Number(values.points);
const extensions = { 'image/jpeg': 'jpg', 'image/png': 'png', 'image/webp': 'webp' };
const folders = ['jpeg', 'jpeg-dpi', 'jpeg-exif-orientation', 'png', 'webp'];

/** Each whole still image, then its prefixes: at `points` even steps, and one and two bytes short. */
function inputs() {
  const images = corpusFiles().filter(({ relative }) => folders.includes(relative.split('/')[0]))
    .map(({ relative, path }) => ({ relative, bytes: readFileSync(path) }))
    .filter(({ bytes }) => signatureType(bytes) && endsWithin(bytes));
  return images.flatMap(({ relative, bytes }, i) => {
    const lengths = new Set([bytes.length, bytes.length - 1, bytes.length - 2]);
    for (let k = 1; k < points; k++) lengths.add(Math.floor(bytes.length * k / points));
    return [...lengths].map((length) => ({
      name: `i${i}-${length}.${extensions[signatureType(bytes)]}`,
      from: relative,
      bytes: bytes.subarray(0, length),
      source: bytes,
      cut: !endsWithin(bytes.subarray(0, length)),
    }));
  });
}

const stem = (path) => path.replace(/\.[^.]*$/, '');

async function runEngine(engine, all, report) {
  const figures = { engine, inputs: 0, cut: 0, taken: 0, cutTaken: 0, exported: 0, blankOutputs: 0 };
  const disk = scratch(`cuts-${engine}`);
  const browser = await startBrowser(engine);
  try {
    const page = await browser.open();
    await page.click('#printMode');
    await page.fill('#a', '2');
    await page.fill('#dpi', '300');
    const size = Number(values.batch);
    for (let at = 0; at < all.length; at += size) {
      const batch = all.slice(at, at + size);
      const after = await intake({ page }, batch.map(({ name, bytes }) => disk.put(name, bytes)), { timeout: 180000 });
      const rows = new Set(after.rows);
      figures.inputs += batch.length;
      figures.cut += batch.filter(({ cut }) => cut).length;
      figures.taken += rows.size;
      for (const input of batch.filter(({ cut, name }) => cut && rows.has(name))) {
        figures.cutTaken++;
        report(engine, 'cut short and taken', input);
      }
      if (!rows.size) continue;
      const done = await runExport(page, { timeout: 180000 });
      if (!done.status.startsWith('已生成 ')) throw new Error(`${engine}: the export of batch ${at / size} failed: ${done.status}`);
      const byStem = new Map(batch.map((input) => [stem(input.name), input]));
      for (const output of await downloadedImages(await page.download())) {
        const input = byStem.get(stem(output.path));
        figures.exported++;
        if (input && blankOutput(output.bytes, input.source)) {
          figures.blankOutputs++;
          report(engine, 'one colour from a source of more', input, output);
        }
      }
      await page.click('#clear');
      await waitFor('an empty list', async () => (await snapshot(page)).rows.length === 0, 30000);
    }
    await page.close();
  } finally {
    await browser.close();
    disk.remove();
  }
  return figures;
}

const findingsDir = join(root, 'build/fuzz/cuts');
const findings = [];
const report = (engine, kind, input, output) => {
  findings.push({ engine, kind, name: input.name, from: input.from });
  console.log(`${engine}: ${kind}: ${input.name} (${input.from}, ${input.bytes.length} of ${input.source.length} bytes)`);
  const dir = join(findingsDir, engine);
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, input.name), input.bytes);
  if (output) writeFileSync(join(dir, `output-${output.path.replace(/\//g, '_')}`), output.bytes);
};

const all = inputs();
const started = Date.now();
const runs = await Promise.all(values.engines.split(',').map((engine) => runEngine(engine, all, report)));
for (const f of runs) {
  console.log(`${f.engine}: ${f.inputs} inputs (${f.cut} cut before the end), ${f.taken} taken, ${f.exported} exported; cut and taken ${f.cutTaken}, one colour from a source of more ${f.blankOutputs}`);
}
console.log(`${Math.round((Date.now() - started) / 1000)} s; ${findings.length} findings${findings.length ? ` saved under ${findingsDir}` : ''}`);
process.exit(findings.length ? 1 : 0);
