// CPU time of the processes this one started (the browser and its helpers),
// from /proc. On a shared machine wall time grows with everyone else's load;
// the work a page makes its engine do grows far less.
import { readdirSync, readFileSync } from 'node:fs';

const ticksPerSecond = 100; // USER_HZ, the unit of /proc/<pid>/stat on Linux

function stats() {
  const found = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const line = readFileSync(`/proc/${name}/stat`, 'utf8');
      // After the command's closing bracket: state, ppid, … utime (14), stime, cutime, cstime (17).
      const fields = line.slice(line.lastIndexOf(')') + 2).split(' ');
      const [utime, stime, cutime, cstime] = fields.slice(11, 15).map(Number);
      found.push({ pid: Number(name), ppid: Number(fields[1]), ticks: utime + stime + cutime + cstime });
    } catch { /* gone while listed */ }
  }
  return found;
}

/** Milliseconds of CPU that the descendants of this process have used, those reaped included. */
export function descendantsCpuMs() {
  const list = stats();
  const children = new Map();
  for (const entry of list) {
    if (!children.has(entry.ppid)) children.set(entry.ppid, []);
    children.get(entry.ppid).push(entry);
  }
  let ticks = 0;
  const walk = (pid) => {
    for (const child of children.get(pid) ?? []) {
      ticks += child.ticks;
      walk(child.pid);
    }
  };
  walk(process.pid);
  return (ticks * 1000) / ticksPerSecond;
}
