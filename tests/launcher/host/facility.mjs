// The Linux window facility under test documents: the harness program that
// drives it, the documents, and the download folder the tests configure.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

export { facilityHarness as harness } from '../../support/desktop.mjs';
export const harnessTitle = 'cadrix facility harness';

/**
 * Points xdg-user-dirs' DOWNLOAD entry at ⟨home⟩/下载, as a Chinese desktop
 * has it, and makes the folder.
 */
export function configureDownloads(home) {
  mkdirSync(join(home, '.config'));
  writeFileSync(join(home, '.config', 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/下载"\n');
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
