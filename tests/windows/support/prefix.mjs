// Steps every Wine session of the tests takes the same way.
import { chmodSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

/** An `xdg-open` in `dir` that appends what winebrowser hands it to `log`. */
export function writeOpenerStandIn(dir, log) {
  writeFileSync(join(dir, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$*" >> '${log}'\n`);
  chmodSync(join(dir, 'xdg-open'), 0o755);
}

/**
 * Boots a fresh prefix normally (its HTML component gives the file-URL
 * association), through the caller's way of running a Wine command.
 */
export async function bootPrefix(runWine) {
  await runWine('wineboot', ['--init']);
  await runWine('wineserver', ['-w']);
  // A server that stays up makes each later run take well under a second.
  await runWine('wineserver', ['-p']);
}
