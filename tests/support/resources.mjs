// What the watched page still holds: bitmaps, canvases, and the renderer's memory.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

/** How many bitmaps and canvases the page has made so far, to count from. */
export const mark = (page) => page.evaluate(() => ({
  bitmaps: window.__watch.bitmaps.length, canvases: window.__watch.canvases.length,
}));

/** Bitmaps still open and canvases still holding pixels, since mark `from`. */
export function leftovers(page, from = { bitmaps: 0, canvases: 0 }) {
  return page.evaluate((from) => {
    const w = window.__watch;
    return {
      bitmaps: w.bitmaps.length - from.bitmaps,
      openBitmaps: w.bitmaps.slice(from.bitmaps).filter((b) => b.width * b.height > 0).length,
      canvases: w.canvases.length - from.canvases,
      fullCanvases: w.canvases.slice(from.canvases).filter((c) => c.width * c.height > 0).length,
    };
  }, from);
}

/** Every bitmap made since `from` is closed and every canvas emptied. */
export async function assertNothingHeld(page, from) {
  const left = await leftovers(page, from);
  assert.equal(left.openBitmaps, 0, `${left.openBitmaps} of ${left.bitmaps} bitmaps left open`);
  assert.equal(left.fullCanvases, 0, `${left.fullCanvases} of ${left.canvases} canvases still hold pixels`);
}

/** Drops the watcher's hold on closed bitmaps and emptied canvases, for long runs. */
export const forget = (page) => page.evaluate(() => {
  const w = window.__watch;
  w.bitmaps = w.bitmaps.filter((b) => b.width * b.height > 0);
  w.canvases = w.canvases.filter((c) => c.width * c.height > 0);
});

/** Resident set of the largest renderer process, from Chromium's own process list. */
export async function rendererRss(browser) {
  const session = await browser.newBrowserCDPSession();
  try {
    const { processInfo } = await session.send('SystemInfo.getProcessInfo');
    let rss = 0;
    for (const p of processInfo.filter((p) => p.type === 'renderer')) {
      try {
        const status = readFileSync(`/proc/${p.id}/status`, 'utf8');
        rss = Math.max(rss, Number(status.match(/VmRSS:\s+(\d+)/)?.[1] ?? 0) * 1024);
      } catch { /* the process has just ended */ }
    }
    return rss;
  } finally {
    await session.detach();
  }
}

/** Renderer memory as Chromium measures it: the JS heap after a collection, and the resident set. */
export async function rendererMemory(handle, browser) {
  const session = await handle.context.newCDPSession(handle.page);
  await session.send('HeapProfiler.collectGarbage');
  await session.send('Performance.enable');
  const { metrics } = await session.send('Performance.getMetrics');
  await session.detach();
  const heap = metrics.find((m) => m.name === 'JSHeapUsedSize')?.value ?? 0;
  return { heap, rss: await rendererRss(browser) };
}

/** The highest renderer resident set seen while `work` runs, sampled every 100 ms. */
export async function peakRss(browser, work) {
  let peak = 0;
  let running = true;
  const sampling = (async () => {
    while (running) {
      peak = Math.max(peak, await rendererRss(browser).catch(() => 0));
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  })();
  try {
    return { result: await work, peak };
  } finally {
    running = false;
    await sampling;
  }
}
