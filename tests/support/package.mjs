// The Debian package as the release builds it (scripts/package-deb.sh), and
// its readers: dpkg-deb's fields, listing and files.
import { execFile, execFileSync } from 'node:child_process';
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';

import { scratch } from './files.mjs';
import { root } from './paths.mjs';

const run = promisify(execFile);

/**
 * Packs this checkout's build/ into a scratch folder removed after the test
 * `t`, with `env` over the test's own environment and the script run from
 * `checkout` (this one unless given): the .deb's path and its folder.
 */
export async function buildPackage(t, { env = {}, checkout = root } = {}) {
  const folder = scratch('package', t);
  await run(join(checkout, 'scripts/package-deb.sh'), [folder.dir], { env: { ...process.env, ...env } });
  const [name] = readdirSync(folder.dir).filter((file) => file.endsWith('.deb'));
  return { deb: join(folder.dir, name), name, folder: folder.dir };
}

/** A field of the package's control file. */
export const debField = (deb, name) => execFileSync('dpkg-deb', ['--field', deb, name], { encoding: 'utf8' }).trim();

/** The package's files and folders as dpkg-deb lists them: {mode, owner, size, time, path} by path. */
export function debListing(deb) {
  const lines = execFileSync('dpkg-deb', ['--contents', deb], { encoding: 'utf8', env: { ...process.env, TZ: 'UTC' } })
    .split('\n').filter(Boolean);
  return lines.map((line) => {
    const [mode, owner, size, date, time, ...path] = line.split(/\s+/);
    return { mode, owner, size: Number(size), time: `${date} ${time}`, path: path.join(' ').replace(/^\.\//, '/') };
  });
}

/** The package's files unpacked into a folder removed after the test `t`; gives the folder. */
export function unpacked(t, deb) {
  const folder = scratch('unpacked', t);
  execFileSync('dpkg-deb', ['--extract', deb, folder.dir]);
  return folder.dir;
}
