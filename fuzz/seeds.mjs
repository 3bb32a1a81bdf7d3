// Valid starting points for mutation: small real-world files of each kind,
// so that the mutants reach deep into the decoders rather than stopping at
// the first byte.
import { corpusFile } from '../tests/support/corpus.mjs';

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
    'webp/pil__anim_frame1.webp', // lossy, simple format
    'webp/imgwebp__regression-color_index.webp', // lossless
    'webp/pil__transparent.webp', // lossy with an alpha chunk, extended format
    'webp/pil__hopper.webp',
    'webp/imgwebp__regression-lossless_indexed_1bit_palette.webp',
    'webp/pil__hopper_orientation_6.webp', // extended format with EXIF
  ],
};

export const extensions = { jpeg: 'jpg', png: 'png', webp: 'webp' };
export const mediaTypes = { jpg: 'image/jpeg', png: 'image/png', webp: 'image/webp', zip: 'application/zip' };

/** @returns {{jpeg: Buffer[], png: Buffer[], webp: Buffer[]}} */
export function loadSeeds() {
  return Object.fromEntries(Object.entries(files).map(([kind, list]) => [kind, list.map(corpusFile)]));
}
