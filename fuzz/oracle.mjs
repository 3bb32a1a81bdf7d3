// How many lines and list rows one input must give rise to, worked out
// independently of the page: a plain file is one candidate; an archive is
// one candidate per entry that the entry filter lets through, or one line of
// its own when it cannot be opened or lets nothing through.
import JSZip from 'jszip';

export const MB = 1024 * 1024;

const utf8 = new TextDecoder('utf-8', { fatal: true });
const gb18030 = new TextDecoder('gb18030');

export function decodeFileName(bytes) {
  const view = typeof bytes === 'string' ? Uint8Array.from(bytes, (c) => c.charCodeAt(0)) : Uint8Array.from(bytes);
  try {
    return utf8.decode(view);
  } catch {
    return gb18030.decode(view);
  }
}

export function passedOver(path, isFolder) {
  if (isFolder || path.endsWith('/')) return true;
  const parts = path.split('/').filter(Boolean);
  if (parts.some((p) => p.startsWith('.'))) return true;
  if (parts.slice(0, -1).some((p) => p.toLowerCase() === '__macosx')) return true;
  return (parts.at(-1) ?? '').toLowerCase() === 'thumbs.db';
}

/** @returns {Promise<number>} */
export async function expectedUnits(name, bytes) {
  if (!/\.zip$/i.test(name) || bytes.length > 300 * MB) return 1;
  let zip;
  try {
    zip = await JSZip.loadAsync(bytes, { decodeFileName });
  } catch {
    return 1;
  }
  // Every listed entry, the one whose path came out empty included, which zip.forEach leaves out.
  const eligible = Object.values(zip.files).filter((entry) => !passedOver(entry.name, entry.dir)).length;
  return Math.max(1, eligible);
}
