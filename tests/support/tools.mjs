// The command-line tools that make and read files independently of the page:
// ImageMagick, zipinfo and unzip.
import { execFileSync } from 'node:child_process';
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import { scratch } from './files.mjs';

const maxBuffer = 256 * 1024 * 1024;

/** ImageMagick's `convert` writing `format` to standard output, e.g. imageMagick(['-size', '4x3', 'xc:red'], 'png'). */
export const imageMagick = (args, format) => execFileSync('convert', [...args, `${format}:-`], { maxBuffer });

/** A still image of one colour in any of ImageMagick's formats. */
export const solidImage = (format, width, height, colour = 'gray60') => imageMagick(['-size', `${width}x${height}`, `xc:${colour}`], format);

/** ImageMagick's reading of the bytes, resolutions in pixels per inch, e.g. identify(bytes, '%w %h %m'). */
export const identify = (bytes, format) => execFileSync('identify', ['-units', 'PixelsPerInch', '-format', format, '-'],
  { input: bytes, encoding: 'utf8', maxBuffer }).trim();

/**
 * The first picture of the bytes shrunk to `width` × `height`, as [r, g, b, …]
 * 8 bits each: enough to see a picture that is blank, or blank below a line.
 */
export const coarse = (bytes, width, height) => [...execFileSync('convert', ['-[0]', '-resize', `${width}x${height}!`, '-depth', '8', 'rgb:-'],
  { input: bytes, maxBuffer })];

/** How many colours ImageMagick finds in the first picture of the bytes; 0 when it cannot read them. */
export function colourCount(bytes) {
  try {
    return Number(execFileSync('identify', ['-format', '%k', '-[0]'], { input: bytes, encoding: 'utf8', stdio: ['pipe', 'pipe', 'ignore'], maxBuffer }));
  } catch {
    return 0;
  }
}

/** Whether ImageMagick can decode the bytes. */
export function decodes(bytes) {
  try {
    execFileSync('identify', ['-'], { input: bytes, stdio: ['pipe', 'ignore', 'ignore'] });
    return true;
  } catch {
    return false;
  }
}

/** Entry names of an archive, as zipinfo reads them. */
export const zipNames = (path) => execFileSync('zipinfo', ['-1', path], { encoding: 'utf8' }).split('\n').filter(Boolean);
/** zipinfo's listing, with its options before the path and its time zone if given (TZ, e.g. 'Asia/Shanghai'). */
export const zipinfo = (path, options = [], timeZone) => execFileSync('zipinfo', [...options, path],
  { encoding: 'utf8', env: timeZone ? { ...process.env, TZ: timeZone } : process.env });
/** The bytes of one entry of an archive, as unzip writes them. */
export const unzipped = (archive, name) => execFileSync('unzip', ['-p', archive, name], { maxBuffer });
/** `unzip -l` of the archive; also proves that unzip can read it. */
export const unzipList = (path) => execFileSync('unzip', ['-l', path], { encoding: 'utf8' });

/** Every file that `unzip` writes from the archive, as sorted paths relative to where it unpacked. */
export function unpack(archive) {
  const place = scratch('unpack');
  try {
    execFileSync('unzip', ['-qq', '-o', archive, '-d', place.dir], { stdio: 'pipe' });
  } catch { /* unzip reports what it could not write; the listing below shows it */ }
  const found = [];
  const walk = (dir, prefix) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      if (entry.isDirectory()) walk(join(dir, entry.name), `${prefix}${entry.name}/`);
      else found.push(`${prefix}${entry.name}`);
    }
  };
  walk(place.dir, '');
  place.remove();
  return found.sort();
}
