// The Linux window facility under test documents: the harness program that
// drives it, the documents, and the download folder the tests configure.
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { waitFor } from '../../support/screen.mjs';

export { facilityHarness as harness } from '../../support/desktop.mjs';
export const harnessTitle = 'cadrix facility harness';

/**
 * Points xdg-user-dirs' DOWNLOAD entry at ⟨home⟩/下载, as a Chinese desktop
 * has it, and makes the folder; or at `elsewhere`, a folder that is there.
 */
export function configureDownloads(home, elsewhere) {
  mkdirSync(join(home, '.config'));
  writeFileSync(join(home, '.config', 'user-dirs.dirs'),
    `XDG_DOWNLOAD_DIR="${elsewhere ?? '$HOME/下载'}"\n`);
  if (elsewhere) return elsewhere;
  const folder = join(home, '下载');
  mkdirSync(folder);
  return folder;
}

/** A script that starts a download of `bytes` named `name`, as the page's export does. */
export function downloadScript(name, bytes) {
  return `(() => {
  const bytes = Uint8Array.from(atob(${JSON.stringify(Buffer.from(bytes).toString('base64'))}), (c) => c.charCodeAt(0));
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([bytes], { type: 'application/zip' }));
  link.download = ${JSON.stringify(name)};
  document.body.append(link);
  link.click();
})();`;
}

/** Writes a document whose script runs on load; returns its path. */
export function writeDocument(folder, name, script) {
  const path = join(folder, name);
  writeFileSync(path, `<!doctype html><meta charset="utf-8"><title>test</title><body><script>\n${script}\n</script>\n`);
  return path;
}

/** The engine's network process of the facility running as `pid`: it writes the downloads. */
export function networkProcessOf(pid) {
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      // pid (comm) state ppid …; comm may hold spaces, so read from its closing bracket.
      const [state, parent] = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (Number(parent) === pid && state !== 'Z' && stat.includes('(WebKitNetworkP')) return Number(entry);
    } catch {
      // gone meanwhile
    }
  }
  throw new Error(`no network process of ${pid}`);
}

/** Resolves once the process has stopped itself (SIGSTOP), as the harness does with a --stop-when option. */
export async function stopped(pid) {
  await waitFor(`process ${pid} to stop`, () => {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2).startsWith('T');
  });
}
