// Chromium's memory as the kernel and Chromium itself see it: resident set
// and its high-water mark per process from /proc, and the V8 heap of the
// page through the DevTools protocol.
import { readFileSync, writeFileSync } from 'node:fs';

const kB = 1024;

/** VmRSS and VmHWM of a process, in bytes; zeros once it is gone. */
export function residency(pid) {
  try {
    const status = readFileSync(`/proc/${pid}/status`, 'utf8');
    const field = (name) => Number(status.match(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm'))?.[1] ?? 0) * kB;
    return { rss: field('VmRSS'), peak: field('VmHWM') };
  } catch {
    return { rss: 0, peak: 0 };
  }
}

/** Starts the high-water mark afresh at the current resident set. */
export function resetPeak(pid) {
  try { writeFileSync(`/proc/${pid}/clear_refs`, '5'); } catch { /* an older kernel keeps the old mark */ }
}

/** Chromium's own list of its processes, by type. */
export async function processes(browserSession) {
  const { processInfo } = await browserSession.send('SystemInfo.getProcessInfo');
  return processInfo;
}

/**
 * Finds the renderer that runs `page`: the one whose resident set grows
 * when the page fills 64 MB. A spare renderer may exist beside it.
 */
export async function rendererOf(page, browserSession) {
  const renderers = (await processes(browserSession)).filter((p) => p.type === 'renderer').map((p) => p.id);
  if (renderers.length === 1) return renderers[0];
  const before = new Map(renderers.map((pid) => [pid, residency(pid).rss]));
  await page.evaluate(() => { globalThis.benchProbe = new Uint8Array(64 << 20).fill(1); });
  let best = renderers[0];
  let growth = -Infinity;
  for (const pid of renderers) {
    const grew = residency(pid).rss - before.get(pid);
    if (grew > growth) { growth = grew; best = pid; }
  }
  await page.evaluate(() => { delete globalThis.benchProbe; });
  return best;
}

/** The page's V8 heap in use, in bytes (not ArrayBuffer contents, bitmaps or canvases). */
export async function jsHeap(pageSession) {
  const { metrics } = await pageSession.send('Performance.getMetrics');
  return metrics.find((m) => m.name === 'JSHeapUsedSize').value;
}

export async function collectGarbage(pageSession) {
  await pageSession.send('HeapProfiler.collectGarbage');
}

/**
 * Samples the resident set of some processes every `ms` until stopped;
 * the kernel's high-water mark catches what falls between samples.
 * @param {Record<string, number>} pids name → pid
 */
export function sampler(pids, ms = 20) {
  for (const pid of Object.values(pids)) resetPeak(pid);
  const top = Object.fromEntries(Object.keys(pids).map((name) => [name, 0]));
  const timer = setInterval(() => {
    for (const [name, pid] of Object.entries(pids)) top[name] = Math.max(top[name], residency(pid).rss);
  }, ms);
  return () => {
    clearInterval(timer);
    return Object.fromEntries(Object.entries(pids).map(([name, pid]) =>
      [name, Math.max(top[name], residency(pid).peak)]));
  };
}
