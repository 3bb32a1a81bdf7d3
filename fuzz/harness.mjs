// The fuzzing loop: batches of mutated images and archives go through the
// real page's file input; after each batch the page must answer, give the
// controls back, account for every input, keep what it had, and still export.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { generator } from '../tests/support/random.mjs';
import {
  openPage, closePage, intake, exportOnce, snapshot, readErrors, responsive, fillSettings,
} from '../tests/support/page.mjs';
import { leftovers, mark, forget } from '../tests/support/resources.mjs';
import { downloadedImages, readDownload, readDownloadedArchive } from '../tests/support/downloads.mjs';
import { loadSeeds, extensions, mediaTypes } from './seeds.mjs';
import { mutate, archiveOf } from './mutators.mjs';
import { blankOutput, cutShort, expectedUnits } from './oracle.mjs';

const kinds = ['jpeg', 'png', 'webp', 'zip'];
const unitSystems = [{ units: 'pixels', a: 64 }, { units: 'print', a: 1, dpi: 72 }];

/**
 * One batch: a valid image first, so that an export is always possible, then
 * mutants. Each input carries the images the page will see in it where they
 * are known (`images`: path and bytes; an archive's only when it was left
 * whole and names its entry plainly), and whether each is its seed cut short.
 */
function makeBatch(rng, seeds, index, size) {
  const valid = { path: `b${index}-ok.png`, bytes: seeds.png[0], cut: false };
  const inputs = [{ name: valid.path, buffer: seeds.png[0], how: ['valid'], images: [valid] }];
  for (let i = 0; i < size; i++) {
    const kind = rng.pick(kinds);
    if (kind === 'zip') {
      const inner = rng.pick(['jpeg', 'png', 'webp']);
      const image = rng.pick(seeds[inner]);
      const mutated = rng.chance(0.5) ? mutate(rng, inner, image) : { bytes: image, how: [] };
      const companion = rng.chance(0.5) ? seeds.png[0] : null;
      const path = `b${index}-${i}/in.${extensions[inner]}`;
      const archive = archiveOf(rng, path, mutated.bytes, companion);
      const damaged = rng.chance(0.6) ? mutate(rng, 'zip', archive.bytes) : { bytes: archive.bytes, how: [] };
      const plain = !damaged.how.length && !archive.how.some((h) => h.startsWith('hostile') || h.includes('duplicate'));
      inputs.push({
        name: `b${index}-${i}.zip`, buffer: damaged.bytes,
        how: [...mutated.how.map((h) => `${inner}: ${h}`), ...archive.how, ...damaged.how],
        images: plain ? [{ path, bytes: mutated.bytes, cut: cutShort(mutated.bytes, image) }] : [],
      });
    } else {
      const seed = rng.pick(seeds[kind]);
      const { bytes, how } = mutate(rng, kind, seed);
      const name = `b${index}-${i}.${extensions[kind]}`;
      inputs.push({ name, buffer: bytes, how: [`${kind}: ${how.join(', ')}`], images: [{ path: name, bytes, cut: cutShort(bytes, seed) }] });
    }
  }
  for (const input of inputs) input.mimeType = mediaTypes[input.name.split('.').pop()];
  return inputs;
}

/**
 * What went wrong in one intake, as [figure, kind, detail] triples: the
 * count, the lines, the earlier rows, injected markup, the controls and
 * uncaught errors.
 */
function intakeFaults({ before, after, inputs, units, newErrors }) {
  const faults = [];
  const accepted = after.rows.length - before.rows.length;
  const { lines, skipped, closing } = readErrors(after.errors);
  const linesRight = skipped === 0 ? lines === 0 && !closing : closing && lines === Math.min(skipped, 8);
  if (accepted + skipped !== units || !linesRight) {
    faults.push(['unreported', 'unreported or miscounted', { units, accepted, skipped, lines, errors: after.errors }]);
  }
  if (before.rows.some((path, i) => after.rows[i] !== path) || !after.rows.includes(inputs[0].name)) {
    faults.push(['unreported', 'item lost', { before: before.rows, after: after.rows }]);
  }
  const cutTaken = inputs.flatMap((input) => input.images).filter((image) => image.cut && after.rows.includes(image.path));
  if (cutTaken.length) faults.push(['cutTaken', 'an image cut short was taken', cutTaken.map((image) => image.path)]);
  if (after.injected) faults.push(['injected', 'markup from a name was run or inserted', {}]);
  if (after.disabled.length) faults.push(['stuck', 'controls stay disabled', after.disabled]);
  if (newErrors.length || after.faults.length) faults.push(['errors', 'uncaught error', [...newErrors, ...after.faults]]);
  return { faults, accepted, skipped };
}

// An output's path without its extension, which the export may change.
const stem = (path) => path.replace(/\.[^./]*$/, '');

/**
 * What went wrong in one export: no download, a wrong archive, unsafe
 * paths, pixels kept, an output of one colour from a source of more.
 * `sources` maps the stems of the paths of the images taken so far to their bytes.
 */
async function exportFaults({ state, download }, left, sources) {
  const faults = [];
  let delivered = Boolean(download) && state.status.startsWith('已生成 ');
  if (delivered && download.name.endsWith('.zip')) {
    const archive = await readDownloadedArchive(readDownload(download)).catch(() => ({ files: -1, unsafe: [] }));
    delivered = archive.files === state.rows.length;
    if (archive.unsafe.length) faults.push(['unsafeNames', 'unsafe path in the download', archive.unsafe]);
  }
  if (!delivered) {
    faults.push(['failedExports', 'export failed', { status: state.status, download: download?.name ?? null, rows: state.rows }]);
  } else {
    const outputs = await downloadedImages(download).catch(() => []);
    const blank = outputs.filter(({ path, bytes }) => sources.has(stem(path)) && blankOutput(bytes, sources.get(stem(path))));
    if (blank.length) faults.push(['blankOutputs', 'an output of one colour from a source of more', blank.map(({ path }) => path)]);
  }
  if (left.openBitmaps || left.fullCanvases) faults.push(['unreleased', 'bitmap or canvas kept after export', left]);
  return faults;
}

/**
 * @param {{seed: number, count: number, batch?: number, browser: import('playwright-core').Browser,
 *          url?: string, findingsDir?: string, log?: (line: string) => void}} options
 *   url: another build of the page
 */
export async function runFuzz({ seed, count, batch = 10, browser, url, findingsDir, log = () => {} }) {
  const rng = generator(seed);
  const seeds = loadSeeds();
  const figures = {
    seed, inputs: 0, batches: 0, accepted: 0, refused: 0, exports: 0, crashes: 0, hangs: 0,
    unreported: 0, errors: 0, failedExports: 0, unreleased: 0, stuck: 0, unsafeNames: 0, injected: 0,
    cutTaken: 0, blankOutputs: 0,
  };
  const sources = new Map();
  const findings = [];
  let handle;
  const open = async () => {
    handle = await openPage(browser, { url });
    for (const units of unitSystems) await fillSettings(handle.page, units);
  };
  const reopen = async () => {
    await closePage(handle);
    await open();
  };
  const report = (figure, kind, batchIndex, inputs, detail) => {
    figures[figure]++;
    findings.push({ kind, seed, batch: batchIndex, detail });
    log(`seed ${seed} batch ${batchIndex}: ${kind}: ${JSON.stringify(detail)}`);
    if (!findingsDir) return;
    const dir = join(findingsDir, `seed${seed}-batch${batchIndex}-${kind.replace(/\W+/g, '-')}`);
    mkdirSync(dir, { recursive: true });
    for (const input of inputs) writeFileSync(join(dir, input.name), input.buffer);
    writeFileSync(join(dir, 'finding.json'), JSON.stringify({ kind, detail, inputs: inputs.map(({ name, how }) => ({ name, how })) }, null, 2));
  };
  await open();

  for (let index = 0; figures.inputs < count; index++) {
    const inputs = makeBatch(rng, seeds, index, Math.min(batch, count - figures.inputs));
    figures.batches++;
    figures.inputs += inputs.length - 1;
    const units = (await Promise.all(inputs.map((i) => expectedUnits(i.name, i.buffer)))).reduce((a, b) => a + b, 0);
    const { page } = handle;
    // Clear now and then, so later intakes also run beside rows from earlier ones.
    if (index % 3 === 0 && await page.isVisible('#clear')) await page.click('#clear');
    await fillSettings(page, unitSystems[index % 2]);
    const before = await snapshot(page);
    const errorsBefore = handle.pageErrors.length;
    let after;
    try {
      after = await intake(handle, inputs);
    } catch (error) {
      report(handle.crashed ? 'crashes' : 'hangs', handle.crashed ? 'crash' : 'hang', index, inputs, String(error.message ?? error));
      await reopen();
      continue;
    }
    if (!(await responsive(page))) {
      report('hangs', 'unresponsive after intake', index, inputs, {});
      await reopen();
      continue;
    }
    const newErrors = handle.pageErrors.slice(errorsBefore);
    const checked = intakeFaults({ before, after, inputs, units, newErrors });
    for (const image of inputs.flatMap((input) => input.images)) sources.set(stem(image.path), Buffer.from(image.bytes));
    figures.accepted += checked.accepted - 1;
    figures.refused += checked.skipped;
    for (const [figure, kind, detail] of checked.faults) report(figure, kind, index, inputs, detail);
    if (after.faults.length) await page.evaluate(() => { window.__watch.faults.length = 0; });

    if (after.run.disabled) {
      report('failedExports', 'run button disabled with items in the list', index, inputs, after);
      continue;
    }
    const from = await mark(page);
    let result;
    try {
      result = await exportOnce(handle);
    } catch (error) {
      report(handle.crashed ? 'crashes' : 'hangs', handle.crashed ? 'crash in export' : 'hang in export', index, inputs, String(error.message ?? error));
      await reopen();
      continue;
    }
    figures.exports++;
    for (const [figure, kind, detail] of await exportFaults(result, await leftovers(page, from), sources)) {
      report(figure, kind, index, inputs, detail);
    }
    await forget(page);
    if (index % 20 === 19) log(`seed ${seed}: ${figures.inputs} inputs, ${findings.length} findings`);
  }
  await closePage(handle);
  return { figures, findings };
}
