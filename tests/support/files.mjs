// Files for the page's input, in memory or on disk.
import { closeSync, ftruncateSync, mkdtempSync, openSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { concat, makePng } from './images.mjs';
import { zipArchive } from './zip.mjs';

export const MB = 1024 * 1024;

/** A file for the input: bytes under a name. */
export const file = (name, buffer, mimeType = 'application/octet-stream') => ({ name, buffer: Buffer.from(buffer), mimeType });
/** A one-bit PNG of this size, cheap at any size. */
export const pngFile = (name, width, height) => file(name, makePng({ width, height }), 'image/png');
/** An archive for the input, written by the lying writer. */
export const zipFile = (name, entries, options) => file(name, zipArchive(entries, options), 'application/zip');

/** The bytes followed by zeros up to `size`: an image its decoder reads whole, of exactly that length. */
export const padded = (bytes, size) => concat([bytes, new Uint8Array(size - bytes.length)]);

/**
 * A fresh folder under the system's temporary folder, for files handed to
 * the input by path or made by a program under test. With `t`, a test's
 * context, it is removed after that test; without, by `remove`.
 */
export function scratch(prefix, t) {
  const dir = mkdtempSync(join(tmpdir(), `cadrix-${prefix}-`));
  const remove = () => rmSync(dir, { recursive: true, force: true });
  t?.after(remove);
  return {
    dir,
    /** Writes bytes to a file of this name; with `size`, pads it to that length with a hole, so big files cost no disk. */
    put(name, bytes, size) {
      const path = join(dir, name);
      writeFileSync(path, bytes);
      if (size !== undefined) {
        const fd = openSync(path, 'r+');
        ftruncateSync(fd, size);
        closeSync(fd);
      }
      return path;
    },
    remove,
  };
}
