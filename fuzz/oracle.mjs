// What the page must answer for an input, worked out independently of it:
// how many lines and list rows it gives rise to (a plain file is one
// candidate; an archive is one candidate per entry that the entry filter
// lets through, or one line of its own when it cannot be opened or lets
// nothing through); whether an image is cut short, which the page must
// refuse; and whether an output lost the picture of its source.
import JSZip from 'jszip';
import { decodeLegacyName, passedOver } from '../tests/support/archive-model.mjs';
import { MB } from '../tests/support/files.mjs';
import { pngChunks } from '../tests/support/images.mjs';
import { endsWithin, signatureType } from '../tests/support/structure.mjs';
import { colourCount } from '../tests/support/tools.mjs';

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

/**
 * Whether `bytes` are `seed` cut before its image's end: a copy that
 * stopped early, which the page must never take. Other damage is left to
 * the decoders, so only prefixes of the seed are judged.
 */
export function cutShort(bytes, seed) {
  const prefix = Buffer.from(bytes);
  return prefix.length < seed.length && prefix.equals(seed.subarray(0, prefix.length)) && !endsWithin(prefix);
}

// libpng, and ImageMagick with it, ignores a gamma outside these; Chromium
// applies one above them and draws the picture in one colour, which is the
// decoder's reading of the chunk, not a picture lost.
const pngGammas = { least: 16, most: 625000000 };

const gammaOutOfRange = (source) => signatureType(Buffer.from(source)) === 'image/png' && pngChunks(source)
  .some(({ type, data }) => type === 'gAMA' && data.length === 4
    && !(Buffer.from(data).readUInt32BE(0) >= pngGammas.least && Buffer.from(data).readUInt32BE(0) <= pngGammas.most));

/** An output of one colour from a source of more: the picture was lost on the way, blank or black. */
export const blankOutput = (output, source) => colourCount(output) === 1 && !gammaOutOfRange(source) && colourCount(source) > 1;
