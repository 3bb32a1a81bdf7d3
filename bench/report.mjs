// The bench's report: Markdown tables of the figures, the ratios and the
// targets, with the machine they were taken on.
import { writeFileSync } from 'node:fs';

const MB = 2 ** 20;
const ms = (v) => (Number.isFinite(v) ? `${Math.round(v)}` : '—');
const mbs = (v) => (Number.isFinite(v) ? (v / MB).toFixed(1) : '—');
const ratio = (a, b) => (Number.isFinite(a / b) ? (a / b).toFixed(2) : '—');
const mark = (ok) => (ok ? 'yes' : '**no**');

export const sampled = (times, sample) => sample.reduce((sum, i) => sum + times[i], 0);

function table(head, rows) {
  return [`| ${head.join(' | ')} |`, `|${head.map(() => '---').join('|')}|`, ...rows.map((r) => `| ${r.join(' | ')} |`)].join('\n');
}

// The page may take this much longer than the floor for an intake or an export.
export const targetRatio = 1.02;

// What the page can promise under the JSZip calls it uses: JSZip holds every
// output when it is added and joins the archive into one more buffer.
export const memoryTargets = {
  peak: 'renderer peak within three times the download, one decoded source and one target canvas',
  collected: 'renderer back within one decoded source of its start after a collection',
};

// WebKitGTK's own, for its processes together (bench/engines.mjs and
// bench/window.mjs). When JSZip makes the archive's blob, the engine copies
// the joined buffer into the blob and again into the one message that hands
// it to the network process, beside JSZip's copy of every output and its
// join: four downloads in the web process, while the network process still
// holds the output blobs JSZip has read (until the page's heap is collected)
// and then takes the archive. The download's blob stays in the network
// process as long as its object URL, 60 s.
export const webkitMemoryTargets = {
  peak: 'peak within six times the download, one decoded source and one target canvas',
  collected: 'after a collection, back within the download and one decoded source of the start until the ' +
    'download\'s object URL is revoked, and within one decoded source after it',
};

/** Whether WebKitGTK's targets hold for one arm's runs (medians, bytes over the start). */
export function webkitMemoryHolds({ peak, afterCollection, revoked, bytes }, bounds) {
  return {
    peak: peak <= 6 * bytes + bounds.decoded + bounds.canvas,
    collected: afterCollection <= bytes + bounds.decoded && revoked <= bounds.decoded,
  };
}

/** Whether each target holds, scenario by scenario. */
export function targets(result) {
  const { product, floor, bounds } = result;
  const peakBound = 3 * product.bytes + bounds.decoded + bounds.canvas;
  return {
    intake: product.intakeMs / floor.intakeMs <= targetRatio,
    export: product.exportMs / floor.exportMs <= targetRatio,
    collected: product.rendererCollected <= bounds.decoded,
    peak: product.rendererPeak <= peakBound,
    peakBound,
  };
}

export function writeReport(path, machine, results, peers) {
  const lines = [];
  lines.push('# Benchmark', '');
  lines.push(`Machine: ${machine.cores} cores (${machine.cpu}), ${machine.memory} GB; Chromium ${machine.chromium}; ` +
    `${machine.vips}; ImageMagick ${machine.magick}; Node ${machine.node}. ` +
    `Medians of ${machine.runs} run(s) of the product and the floor, ${machine.peerRuns} of each peer` +
    `${machine.quick ? ' (quick: at most 12 images a scenario)' : ''}; the whole bench took ${machine.minutes.toFixed(1)} min, ` +
    `load average ${machine.load.map((l) => l.toFixed(1)).join(' → ')} (other work on the machine shows up in every figure).`, '');

  lines.push('## Product against the floor', '',
    'Times in ms, from the change of the file input to the filled list (intake) and from the click on the run button ' +
    'to the download link\'s click (export); per image in brackets. MP/s: source megapixels exported per second. ' +
    'Longest encode: the longest single toBlob of any run, product / floor (a wait for Chromium\'s one-second idle ' +
    'fallback shows here).', '');
  lines.push(table(
    ['scenario', 'images', 'input MB', 'intake', 'floor', 'ratio', 'export', 'floor', 'ratio', 'MP/s', 'floor MP/s',
      'longest encode', 'packing', 'download MB'],
    results.map(({ scenario, images, inputBytes, product: p, floor: f }) => [
      scenario.name, images, mbs(inputBytes),
      `${ms(p.intakeMs)} (${ms(p.perImageIntakeMs)})`, `${ms(f.intakeMs)} (${ms(f.perImageIntakeMs)})`, ratio(p.intakeMs, f.intakeMs),
      `${ms(p.exportMs)} (${ms(p.perImageExportMs)})`, `${ms(f.exportMs)} (${ms(f.perImageExportMs)})`, ratio(p.exportMs, f.exportMs),
      p.megapixelsPerSecond.toFixed(0), f.megapixelsPerSecond.toFixed(0), `${ms(p.longestEncode)} / ${ms(f.longestEncode)}`,
      ms(p.packMs), mbs(p.bytes),
    ])), '');

  lines.push('## Where the time goes', '',
    'Wall time in ms inside Chromium\'s own image work, summed over the images (the bench wraps createImageBitmap, ' +
    'drawImage, toBlob, toDataURL and Blob.arrayBuffer in both pages); "page" is the rest of the step: ' +
    'the page\'s own script, reading files and archives, the list, packaging. Product / floor.', '');
  const pair = (p, f) => `${ms(p)} / ${ms(f)}`;
  const kinds = ['decode', 'draw', 'encode', 'thumbnail', 'read'];
  const rest = (total, c) => total - kinds.reduce((sum, k) => sum + c[k], 0);
  lines.push(table(
    ['scenario', 'step', ...kinds, 'page'],
    results.flatMap(({ scenario, product: p, floor: f }) => [
      [scenario.name, 'intake', ...kinds.map((k) => pair(p.intakeCosts[k], f.intakeCosts[k])),
        pair(rest(p.intakeMs, p.intakeCosts), rest(f.intakeMs, f.intakeCosts))],
      ['', 'export', ...kinds.map((k) => pair(p.exportCosts[k], f.exportCosts[k])),
        pair(rest(p.exportMs, p.exportCosts), rest(f.exportMs, f.exportCosts))],
    ])), '');

  const converting = results.filter((r) => Object.keys(r.peers).length);
  lines.push('## Export against the command-line peers', '',
    'Time in ms to convert a sample of each scenario\'s images (spread over its list) to the same targets and output ' +
    'types: the product\'s and the floor\'s per-image times from their export runs (the span between two progress ' +
    'texts), the peers\' as one process per image, one after another. The ratio is the product\'s time over the peer\'s.', '');
  lines.push(table(
    ['scenario', 'sample', 'product', 'floor', ...peers.map((p) => p.name), ...peers.map((p) => `÷ ${p.name}`)],
    converting.map(({ scenario, sample, product, floor, peers: got }) => {
      const productMs = sampled(product.exportImages, sample);
      return [scenario.name, sample.length, ms(productMs), ms(sampled(floor.exportImages, sample)),
        ...peers.map((p) => ms(got[p.name]?.ms)), ...peers.map((p) => ratio(productMs, got[p.name]?.ms))];
    })), '');
  lines.push(peers.map((p) => `${p.name}: ${p.title}`).join('; ') + '.', '');

  lines.push('## Memory around the export', '',
    'Renderer: resident set of the page\'s renderer process (/proc VmRSS; peak from VmHWM, reset before the click, ' +
    'and 20 ms samples), in MB relative to the moment before the click, taken after a garbage collection. ' +
    '"after" is half a second after the success text, shown but not judged: until V8 collects, the export\'s buffers ' +
    'stay. "after GC" follows a forced collection. Bound for the peak: three times the download + one decoded source ' +
    '+ one target canvas. JS heap: V8\'s used heap ' +
    '(DevTools Performance.getMetrics), which holds neither ArrayBuffer contents nor bitmaps. Blob bytes live in the ' +
    'browser process, whose peak resident set is shown whole.', '');
  lines.push(table(
    ['scenario', 'before', 'peak', 'floor peak', 'bound', 'ok', 'after', 'after GC', 'floor after', 'one image', 'ok',
      'JS heap before', 'JS heap after', 'browser peak', 'GPU peak'],
    results.map((result) => {
      const { scenario, product: p, floor: f, bounds } = result;
      const t = targets(result);
      return [scenario.name, mbs(p.rendererBefore), mbs(p.rendererPeak), mbs(f.rendererPeak), mbs(t.peakBound), mark(t.peak),
        mbs(p.rendererSettled), mbs(p.rendererCollected), mbs(f.rendererSettled), mbs(bounds.decoded), mark(t.collected),
        mbs(p.heapBefore), `${p.heapSettled >= 0 ? '+' : ''}${mbs(p.heapSettled)}`, mbs(p.browserPeak), mbs(p.gpuPeak)];
    })), '');

  lines.push('## Targets', '');
  for (const result of results) {
    const t = targets(result);
    const missed = [[`intake within ${targetRatio.toFixed(2)} of the floor`, t.intake],
      [`export within ${targetRatio.toFixed(2)} of the floor`, t.export],
      [memoryTargets.peak, t.peak], [memoryTargets.collected, t.collected]]
      .filter(([, ok]) => !ok).map(([what]) => what);
    lines.push(`- ${result.scenario.name} (${result.scenario.title}): ${missed.length ? `missed: ${missed.join('; ')}` : 'all met'}`);
  }
  lines.push('', 'Plot: per-image.png, per-image export time against source megapixels.', '');
  const text = lines.join('\n');
  writeFileSync(path, text);
  return text;
}
