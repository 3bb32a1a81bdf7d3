// The real-world files under tests/corpus, and the folder the corpus sweeps
// read: that one, or the folder CADRIX_CORPUS names.
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join, relative, resolve } from 'node:path';
import { root } from './paths.mjs';

export const corpusFolder = join(root, 'tests/corpus');

/** The folder the sweeps go through. */
export const sweepFolder = process.env.CADRIX_CORPUS ? resolve(process.env.CADRIX_CORPUS) : corpusFolder;

/** The bytes of one committed corpus file, by its path under tests/corpus. */
export const corpusFile = (path) => readFileSync(join(corpusFolder, path));

/** A 32 × 32 RGB PNG of 145 bytes. */
export const tinyPng = corpusFile('png-pngsuite/pngsuite__basn2c08.png');
/** A 1 × 1 JPEG of 391 bytes. */
export const tinyJpeg = corpusFile('jpeg/pil__multiple_exif.jpg');

const skipped = new Set(['manifest.tsv', 'FILES.tsv', 'README.md', 'LICENCES.md']);

function walk(folder, dir = folder) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return walk(folder, path);
    return skipped.has(entry.name) && dir === folder ? [] : [relative(folder, path)];
  });
}

/**
 * Every file of a corpus folder with its note, and what kind of input it is:
 * a `bomb` under zip-bomb/, an `archive` under zip/ or named *.zip, else an
 * `image`. The notes come from the folder's manifest.tsv (or FILES.tsv);
 * a folder without one gives every file an empty note.
 * @returns {{relative: string, path: string, note: string, kind: 'image'|'archive'|'bomb'}[]}
 *   relative: the path under the folder, as the manifest names it
 */
export function corpusFiles(folder = sweepFolder) {
  const manifest = ['manifest.tsv', 'FILES.tsv'].map((name) => join(folder, name)).find(existsSync);
  const rows = manifest
    ? readFileSync(manifest, 'utf8').trim().split('\n').slice(1).map((line) => line.split('\t')).map(([relative, , note]) => ({ relative, note: note ?? '' }))
    : walk(folder).sort().map((relative) => ({ relative, note: '' }));
  return rows.map(({ relative, note }) => {
    const top = relative.split('/')[0];
    const kind = top === 'zip-bomb' ? 'bomb' : top === 'zip' || /\.zip$/i.test(relative) ? 'archive' : 'image';
    return { relative, path: join(folder, relative), note, kind };
  });
}
