// What a download holds and whether its paths unpack safely and whole.
import { readFileSync } from 'node:fs';
import JSZip from 'jszip';

export const readDownload = (download) => readFileSync(download.path);

// Names Windows keeps for devices, with or without an extension.
const windowsDevice = /^(con|prn|aux|nul|com[0-9\u00b9\u00b2\u00b3]|lpt[0-9\u00b9\u00b2\u00b3]) *(\.|$)/i;

/**
 * Whether an output path holds what a safe relative path may not: a root,
 * a drive, a backslash, control characters, the characters Windows refuses,
 * a Windows device name, or a name ending in a dot or a space, which Windows
 * drops (a current or parent step among them).
 */
export const unsafePath = (name) => /^\/|^[A-Za-z]:|\\|[\u0000-\u001f<>:"|?*]/.test(name)
  || name.split('/').some((part) => windowsDevice.test(part) || /[. ]$/.test(part));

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

/**
 * The images a download holds, by path: the file itself, or each file of
 * the archive. `download` holds its bytes, or the path they were saved at.
 */
export async function downloadedImages(download) {
  const bytes = download.bytes ?? readDownload(download);
  if (!download.name.endsWith('.zip')) return [{ path: download.name, bytes }];
  const zip = await JSZip.loadAsync(bytes);
  const files = Object.values(zip.files).filter((entry) => !entry.dir);
  return Promise.all(files.map(async (entry) => ({ path: entry.name, bytes: Buffer.from(await entry.async('uint8array')) })));
}
