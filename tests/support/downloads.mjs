// What a download holds and whether its paths unpack safely and whole.
import { readFileSync } from 'node:fs';
import JSZip from 'jszip';

export const readDownload = (download) => readFileSync(download.path);

/**
 * Whether an output path holds what a safe relative path may not: a root,
 * a drive, a parent or current step, a backslash, control characters or
 * the characters Windows refuses.
 */
export const unsafePath = (name) => /^\/|^[A-Za-z]:|\\|[\u0000-\u001f<>:"|?*]/.test(name)
  || name.split('/').some((part) => part === '..' || part === '.');

/**
 * Files in a downloaded archive, and the entry names that could not be
 * unpacked as they are: unsafe ones, a file that is also another's folder,
 * and files that differ only in letter case, which a Windows disk merges.
 */
export async function readDownloadedArchive(bytes) {
  const zip = await JSZip.loadAsync(bytes);
  const entries = Object.values(zip.files);
  // JSZip resolves ".." on loading; the name as written is kept beside it.
  const names = entries.map((f) => f.unsafeOriginalName ?? f.name);
  const files = entries.filter((f) => !f.dir).map((f) => f.name);
  const folders = new Set(names.flatMap((name) => name.split('/').slice(0, -1)
    .map((_, i, parts) => parts.slice(0, i + 1).join('/').toLowerCase())));
  const seen = new Set();
  const clashing = files.filter((name) => {
    const lower = name.toLowerCase();
    const clash = folders.has(lower) || seen.has(lower);
    seen.add(lower);
    return clash;
  });
  return { files: files.length, unsafe: [...names.filter(unsafePath), ...clashing] };
}
