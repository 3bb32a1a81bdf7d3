// Valid starting points for mutation: small real-world files of each kind,
// so that the mutants reach deep into the decoders rather than stopping at
// the first byte.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { root } from '../tests/support/chromium.mjs';

export const corpus = join(root, '../shared/corpus');

const files = {
  jpeg: [
    'jpeg/ljt__testorig.jpg',
    'jpeg/pil__hopper_gray.jpg',
    'jpeg/pil__hopper_16bit_qtables.jpg',
    'jpeg/pil__multiple_exif.jpg',
    'jpeg/ljt__testimgari.jpg', // arithmetic coding
    'jpeg/pil__app13-multiple.jpg', // progressive
  ],
  png: [
    'png-pngsuite/pngsuite__basn2c08.png',
    'png-pngsuite/pngsuite__basn6a08.png',
    'png-pngsuite/pngsuite__basn3p04.png',
    'png-pngsuite/pngsuite__basi0g08.png',
    'png-pngsuite/pngsuite__basi2c16.png', // 16-bit, interlaced
    'png/pil__p_trns_single.png', // palette with transparency
  ],
  webp: [
    'webp/libwebp__small_31x13.webp',
    'webp/libwebp__lossless_vec_1_0.webp',
    'webp/libwebp__alpha_filter_1.webp',
    'webp/pil__hopper.webp',
    'webp/libwebp__lossless_vec_2_0.webp',
    'webp/libwebp__lossy_alpha4.webp',
  ],
};

export const extensions = { jpeg: 'jpg', png: 'png', webp: 'webp' };
export const mediaTypes = { jpg: 'image/jpeg', png: 'image/png', webp: 'image/webp', zip: 'application/zip' };

/** @returns {{jpeg: Buffer[], png: Buffer[], webp: Buffer[]}} */
export function loadSeeds() {
  return Object.fromEntries(Object.entries(files).map(([kind, list]) =>
    [kind, list.map((file) => readFileSync(join(corpus, file)))]));
}
