// Memory of a process tree, read from /proc.
import { readdirSync, readFileSync } from 'node:fs';

// PSS of a process and all its descendants, in MiB, and how many processes
// that is.
export function pss(rootPid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const ppid = Number(readFileSync(`/proc/${entry}/stat`, 'utf8').split(') ')[1].split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch { /* gone */ }
  }
  let total = 0;
  let processes = 0;
  const walk = (pid) => {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      total += Number(/^Pss:\s+(\d+)/m.exec(rollup)[1]);
      processes += 1;
    } catch { /* gone */ }
    for (const child of children.get(pid) || []) walk(child);
  };
  walk(rootPid);
  return { mib: total / 1024, processes };
}
