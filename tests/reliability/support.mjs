// What the reliability tests share: one browser per test file, tiny valid
// images, and readers for what the page downloads.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { corpus } from '../../fuzz/seeds.mjs';

export { launch } from '../support/chromium.mjs';
export * from '../../fuzz/page.mjs';

/** A 32 × 32 RGB PNG of 145 bytes. */
export const tinyPng = readFileSync(join(corpus, 'png-pngsuite/pngsuite__basn2c08.png'));
/** A 1 × 1 JPEG of 391 bytes. */
export const tinyJpeg = readFileSync(join(corpus, 'jpeg/pil__multiple_exif.jpg'));

export function scratch(prefix) {
  const dir = mkdtempSync(join(tmpdir(), `cadrix-${prefix}-`));
  return { dir, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

/** Entry names of a downloaded archive, as zipinfo reads them. */
export function zipNames(path) {
  return execFileSync('zipinfo', ['-1', path], { encoding: 'utf8' }).split('\n').filter(Boolean);
}

/** `unzip -l` of the archive; also proves that unzip can read it. */
export function unzipList(path) {
  return execFileSync('unzip', ['-l', path], { encoding: 'utf8' });
}

export const file = (name, buffer, mimeType = 'application/octet-stream') => ({ name, buffer, mimeType });
