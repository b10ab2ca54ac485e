// Memory and CPU time of a process tree, read from /proc.
import { readdirSync, readFileSync } from 'node:fs';

const TICKS_PER_S = 100;

// A process and all its descendants, each with its stat fields after the
// command name.
function tree(rootPid) {
  const children = new Map();
  const stats = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const fields = readFileSync(`/proc/${entry}/stat`, 'utf8').split(') ')[1].split(' ');
      const ppid = Number(fields[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
      stats.set(Number(entry), fields);
    } catch { /* gone */ }
  }
  const found = [];
  const walk = (pid) => {
    found.push({ pid, stat: stats.get(pid) });
    for (const child of children.get(pid) || []) walk(child);
  };
  walk(rootPid);
  return found;
}

// PSS of a process and all its descendants, in MiB, and how many processes
// that is.
export function pss(rootPid) {
  let total = 0;
  let processes = 0;
  for (const { pid } of tree(rootPid)) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      total += Number(/^Pss:\s+(\d+)/m.exec(rollup)[1]);
      processes += 1;
    } catch { /* gone */ }
  }
  return { mib: total / 1024, processes };
}

// The PSS once it has settled: two readings a second apart within `within`
// MiB (a page's start leaves work for a while after its first paint), or the
// last of `tries` readings.
export async function settledPss(rootPid, { within = 1, tries = 20 } = {}) {
  let last = pss(rootPid);
  for (let i = 0; i < tries; i++) {
    await new Promise((r) => setTimeout(r, 1000));
    const now = pss(rootPid);
    if (Math.abs(now.mib - last.mib) < within) return now;
    last = now;
  }
  return last;
}

// User and system time of a process and all its descendants, in ms.
export function cpuMs(rootPid) {
  let ticks = 0;
  for (const { stat } of tree(rootPid)) if (stat) ticks += Number(stat[11]) + Number(stat[12]);
  return (ticks * 1000) / TICKS_PER_S;
}
