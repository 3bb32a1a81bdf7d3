// How many lines and list rows one input must give rise to, worked out
// independently of the page: a plain file is one candidate; an archive is
// one candidate per entry that the entry filter lets through, or one line of
// its own when it cannot be opened or lets nothing through.
import JSZip from 'jszip';
import { decodeLegacyName, passedOver } from '../tests/support/archive-model.mjs';
import { MB } from '../tests/support/files.mjs';

// JSZip hands over a name without the UTF-8 flag as bytes, or as a binary string.
const decodeFileName = (bytes) => decodeLegacyName(typeof bytes === 'string' ? Uint8Array.from(bytes, (c) => c.charCodeAt(0)) : Uint8Array.from(bytes));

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
  const eligible = Object.values(zip.files)
    .filter((entry) => !passedOver({ path: entry.name, folder: entry.dir || entry.name.endsWith('/') })).length;
  return Math.max(1, eligible);
}
