// Medians over runs, and the figures one scenario's runs give.

export function median(values) {
  const sorted = values.filter(Number.isFinite).sort((a, b) => a - b);
  if (!sorted.length) return NaN;
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

/** Per-image medians across runs, image by image. */
export function medianImages(runs) {
  const n = Math.max(...runs.map((r) => r.length));
  return Array.from({ length: n }, (_, i) => median(runs.map((r) => r[i])));
}

const pick = (runs, get) => median(runs.map(get));

/** Medians of Chromium's own costs, kind by kind. */
function costs(list) {
  return Object.fromEntries(Object.keys(list[0]).map((kind) => [kind, median(list.map((c) => c[kind]))]));
}

/** The figures of the product's or the floor's runs of one scenario. */
export function summarise(runs, items) {
  const megapixels = items.reduce((sum, item) => sum + (item.width * item.height) / 1e6, 0);
  const exportMs = pick(runs, (r) => r.export.ms);
  const memory = (get) => pick(runs, (r) => get(r.memory));
  return {
    intakeMs: pick(runs, (r) => r.intake.ms),
    exportMs,
    packMs: pick(runs, (r) => r.export.packMs),
    perImageIntakeMs: pick(runs, (r) => r.intake.ms) / items.length,
    perImageExportMs: exportMs / items.length,
    megapixelsPerSecond: megapixels / (exportMs / 1000),
    bytes: pick(runs, (r) => r.bytes),
    rendererBefore: memory((m) => m.before.rss),
    rendererPeak: memory((m) => m.peaks.renderer - m.before.rss),
    rendererSettled: memory((m) => m.settled.rss - m.before.rss),
    rendererCollected: memory((m) => m.collected.rss - m.before.rss),
    heapBefore: memory((m) => m.before.heap),
    heapSettled: memory((m) => m.settled.heap - m.before.heap),
    browserPeak: memory((m) => m.peaks.browser),
    gpuPeak: memory((m) => m.peaks.gpu),
    intakeCosts: costs(runs.map((r) => r.intake.costs)),
    exportCosts: costs(runs.map((r) => r.export.costs)),
    // the longest of all runs, not a median: one wait in one run is the news
    longestEncode: Math.max(...runs.map((r) => r.export.costs.longestEncode)),
    intakeImages: medianImages(runs.map((r) => r.intake.images)),
    exportImages: medianImages(runs.map((r) => r.export.images)),
  };
}

/** One image's worth of memory, and the largest canvas of the scenario, in bytes. */
export function imageBounds(items) {
  return {
    decoded: Math.max(...items.map((item) => item.width * item.height * 4)),
    canvas: Math.max(...items.map((item) => item.target[0] * item.target[1] * 4)),
  };
}
