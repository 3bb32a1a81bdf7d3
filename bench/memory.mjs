// Chromium's memory as the kernel and Chromium itself see it: resident set
// and its high-water mark per process from /proc, and the V8 heap of the
// page through the DevTools protocol. For the other engines, whose page
// spreads over a web and a network process: the proportional set of a whole
// process tree, and WebKit's heap collected through its inspector.
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import WebSocket from 'ws';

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

/** A process and all its descendants, as {pid, name}; Xvfb screens left out, which hold no page. */
export function processTree(rootPid) {
  const list = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const [state, ppid] = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (state !== 'Z') list.push({ pid: Number(entry), ppid: Number(ppid), name });
    } catch { /* gone while listed */ }
  }
  const tree = [];
  const walk = (pid) => {
    for (const child of list.filter((p) => p.ppid === pid)) {
      if (child.name !== 'Xvfb') tree.push(child);
      walk(child.pid);
    }
  };
  const own = list.find((p) => p.pid === rootPid);
  if (own) tree.push(own);
  walk(rootPid);
  return tree;
}

/**
 * Pss and Rss of one process, in bytes (zeros once it is gone). Pss splits
 * each shared page between the processes that map it, so a tree's sum counts
 * the engine's libraries and the shared memory its processes hand blobs
 * through once; a sum of Rss counts them in every process.
 */
export function proportional(pid) {
  try {
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const field = (name) => Number(rollup.match(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm'))?.[1] ?? 0) * kB;
    return { pss: field('Pss'), rss: field('Rss') };
  } catch {
    return { pss: 0, rss: 0 };
  }
}

// WebKit's processes by what they serve; the rest is the program's own.
const roleOf = (name) => (/^WebKitWebProces/.test(name) ? 'web'
  : /^WebKitNetworkP/.test(name) ? 'network' : /^(Isolated Web Co|Web Content|WebExtensions)$/.test(name) ? 'web' : 'program');

/** The tree's Pss and Rss, in sum and by role (web, network, program). */
export function treeMemory(rootPid) {
  const sum = { pss: 0, rss: 0, web: 0, network: 0, program: 0 };
  for (const { pid, name } of processTree(rootPid)) {
    const { pss, rss } = proportional(pid);
    sum.pss += pss;
    sum.rss += rss;
    sum[roleOf(name)] += pss;
  }
  return sum;
}

/**
 * Samples a process tree every `ms` until stopped: the highest sum of Pss
 * (and each role's Pss at that moment), the highest sum of Rss, and the
 * samples themselves, [ms since the start, web Pss, network Pss] in MiB.
 */
export function treeSampler(rootPid, ms = 100) {
  const start = performance.now();
  let top = treeMemory(rootPid);
  let topRss = top.rss;
  const timeline = [];
  const timer = setInterval(() => {
    const now = treeMemory(rootPid);
    if (now.pss > top.pss) top = now;
    topRss = Math.max(topRss, now.rss);
    timeline.push([Math.round(performance.now() - start), Math.round(now.web / 2 ** 20), Math.round(now.network / 2 ** 20)]);
  }, ms);
  return () => {
    clearInterval(timer);
    return { ...top, rss: topRss, timeline };
  };
}

/**
 * Asks WebKit to collect the page's garbage now, through the inspector an
 * engine started with WEBKIT_INSPECTOR_HTTP_SERVER=host:port serves (its
 * view inspectable): the page's target from the server's list, then Heap.gc
 * sent to it.
 */
export async function webkitCollect(server) {
  const list = await (await fetch(`http://${server}/`)).text();
  const socket = list.match(/\/socket\/\d+\/\d+\/WebPage/g)?.at(-1);
  if (!socket) throw new Error(`the inspector at ${server} lists no page`);
  const ws = new WebSocket(`ws://${server}${socket}`);
  try {
    await new Promise((resolve, reject) => { ws.once('open', resolve); ws.once('error', reject); });
    const target = await new Promise((resolve) => ws.on('message', (data) => {
      const message = JSON.parse(data);
      if (message.method === 'Target.targetCreated' && message.params.targetInfo.type === 'page') {
        resolve(message.params.targetInfo.targetId);
      }
    }));
    const answered = new Promise((resolve) => ws.on('message', (data) => {
      const message = JSON.parse(data);
      if (message.method === 'Target.dispatchMessageFromTarget' && JSON.parse(message.params.message).id === 1) resolve();
    }));
    ws.send(JSON.stringify({
      id: 1, method: 'Target.sendMessageToTarget',
      params: { targetId: target, message: JSON.stringify({ id: 1, method: 'Heap.gc', params: {} }) },
    }));
    await answered;
  } finally {
    ws.close();
  }
}
