// The files that the browser flows hand to the page, made on disk once per
// run: still images by ImageMagick, animations, damage and metadata by hand;
// and a few real-world files from tests/corpus that the engines' decoders
// take differently.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { corpusFile, corpusFolder } from '../support/corpus.mjs';
import { photos } from '../support/damage.mjs';
import { scratch } from '../support/files.mjs';
import {
  acTL, concat, jpegFromSegments, jpegSegments, makePng, pngChunks, pngFromChunks,
} from '../support/images.mjs';
import { imageMagick, solidImage } from '../support/tools.mjs';
import { zipArchive } from '../support/zip.mjs';

/** A JPEG whose EXIF says "turn 90° clockwise to show" (orientation 6). */
function withOrientation(jpeg, orientation) {
  const tiff = Buffer.from([
    0x4d, 0x4d, 0x00, 0x2a, 0x00, 0x00, 0x00, 0x08, // big-endian, first IFD at 8
    0x00, 0x01, // one entry
    0x01, 0x12, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, orientation, 0x00, 0x00, // Orientation, SHORT
    0x00, 0x00, 0x00, 0x00, // no next IFD
  ]);
  const parsed = jpegSegments(jpeg);
  parsed.segments.splice(1, 0, { marker: 0xe1, data: concat([Buffer.from('Exif\0\0', 'latin1'), tiff]) });
  return jpegFromSegments(parsed);
}

const s15Fixed16 = (values) => Buffer.concat(values.map((value) => {
  const bytes = Buffer.alloc(4);
  bytes.writeInt32BE(Math.round(value * 65536), 0);
  return bytes;
}));

/**
 * A display profile (ICC v2, matrix and curves) whose red and green columns
 * are sRGB's green and red, D50-adapted: an engine that applies it shows a
 * file's pure red as green.
 */
function swappedIccProfile() {
  const xyz = (values) => Buffer.concat([Buffer.from('XYZ \0\0\0\0', 'latin1'), s15Fixed16(values)]);
  const gamma22 = Buffer.from('curv\0\0\0\0\0\0\0\x01\x02\x33\0\0', 'latin1'); // one entry, 2.2 in u8Fixed8, padded
  const tags = [
    ['wtpt', xyz([0.9642, 1, 0.8249])],
    ['rXYZ', xyz([0.3851, 0.7169, 0.0971])],
    ['gXYZ', xyz([0.4361, 0.2225, 0.0139])],
    ['bXYZ', xyz([0.1431, 0.0606, 0.7141])],
    ['rTRC', gamma22], ['gTRC', gamma22], ['bTRC', gamma22],
  ];
  const table = Buffer.alloc(4 + 12 * tags.length);
  table.writeUInt32BE(tags.length, 0);
  let at = 128 + table.length;
  tags.forEach(([signature, data], i) => {
    table.write(signature, 4 + 12 * i, 'latin1');
    table.writeUInt32BE(at, 8 + 12 * i);
    table.writeUInt32BE(data.length, 12 + 12 * i);
    at += data.length;
  });
  const header = Buffer.alloc(128);
  header.writeUInt32BE(at, 0);
  header.writeUInt32BE(0x02100000, 8); // version 2.1
  header.write('mntrRGB XYZ ', 12, 'latin1');
  header.write('acsp', 36, 'latin1');
  s15Fixed16([0.9642, 1, 0.8249]).copy(header, 68); // the D50 illuminant
  return Buffer.concat([header, table, ...tags.map(([, data]) => data)]);
}

/** A JPEG carrying `profile` in one APP2 ICC_PROFILE segment. */
function withProfile(jpeg, profile) {
  const parsed = jpegSegments(jpeg);
  const data = Buffer.concat([Buffer.from('ICC_PROFILE\0\x01\x01', 'latin1'), profile]);
  parsed.segments.splice(1, 0, { marker: 0xe2, data });
  return jpegFromSegments(parsed);
}

/** A PNG that stops halfway through its image data, with no end chunk. */
function truncatedPng() {
  const noise = (length) => Buffer.from(Array.from({ length }, (_, i) => (i * 131) % 251));
  const png = makePng({ width: 64, height: 64, noise });
  return png.subarray(0, Math.floor(png.length / 2));
}

const u32s = (...values) => {
  const bytes = Buffer.alloc(4 * values.length);
  values.forEach((value, i) => bytes.writeUInt32BE(value, 4 * i));
  return bytes;
};

/** A 16 × 16 PNG of one colour whose colour chunks are only `chunks`, placed after IHDR. */
function taggedPng(colour, chunks) {
  const [head, ...rest] = pngChunks(solidImage('png', 16, 16, colour))
    .filter(({ type }) => !['gAMA', 'cHRM', 'sRGB', 'iCCP', 'bKGD'].includes(type));
  return pngFromChunks([head, ...chunks, ...rest]);
}

// Mid grey written at gamma 1/2.75 (gAMA holds 100000 / 2.75).
const gammaPng = () => taggedPng('rgb(128,128,128)', [{ type: 'gAMA', data: u32s(36364) }]);

// Pure red whose cHRM swaps the red and green primaries of sRGB (x, y × 100000:
// white D65, then red, green, blue), at sRGB's gamma: red shows as green.
const swappedPrimariesPng = () => taggedPng('rgb(255,0,0)', [
  { type: 'gAMA', data: u32s(45455) },
  { type: 'cHRM', data: u32s(31270, 32900, 30000, 60000, 64000, 33000, 15000, 6000) },
]);

/** The bytes with every seventh of 1000 in the middle flipped, as a bad sector or a bad copy leaves them. */
function scrambled(bytes) {
  const copy = Buffer.from(bytes);
  const middle = Math.floor(copy.length / 2);
  for (let at = middle; at < middle + 1000; at += 7) copy[at] ^= 0x5a;
  return copy;
}

// Stands for a motion photo's video after the picture: more than the page
// reads at a file's end, and no end marker in it.
const trailer = Buffer.from(Array.from({ length: 200 * 1024 }, (_, i) => (i * 131 + 7) % 251));

// "照片" in GBK, the bytes an old Chinese Windows archiver writes without the UTF-8 flag.
const gbkPhoto = Buffer.from([0xd5, 0xd5, 0xc6, 0xac]);

export function makeFixtures() {
  const disk = scratch('browsers');
  const put = (name, bytes) => {
    mkdirSync(join(disk.dir, name, '..'), { recursive: true });
    return disk.put(name, bytes);
  };
  const photo = solidImage('jpeg', 400, 300);
  const redBlue = imageMagick(['-size', '20x20', 'xc:red', 'xc:blue', '+append', '-quality', '95'], 'jpeg');
  const beach = solidImage('jpeg', 60, 40, 'khaki');
  const shot = solidImage('png', 40, 40, 'teal');
  const cutJpeg = imageMagick(['-seed', '1', '-size', '256x192', 'plasma:', '-quality', '90'], 'jpeg');
  // Each photo whole and cut at each point, under names that say which.
  const made = photos();
  const damaged = Object.fromEntries(made.map(({ format, extension, whole, cuts }, i) => [format, {
    whole: put(`damage/p${i} whole.${extension}`, whole),
    source: whole,
    cuts: Object.fromEntries(Object.entries(cuts).map(([where, length]) => [where, put(`damage/p${i} cut ${where}.${extension}`, whole.subarray(0, length))])),
  }]));
  const [baseline, , , , png, lossy] = made.map(({ whole }) => whole);
  const files = {
    photo: put('photo.JPEG', photo),
    scan: put('scan.png', solidImage('png', 400, 300, 'rgb(40,120,200)')),
    still: put('still.webp', solidImage('webp', 300, 400, 'orange')),
    disguised: put('disguised.png', solidImage('jpeg', 40, 30)),
    movingPng: put('moving.png', makePng({ width: 8, height: 8, extra: [acTL()] })),
    movingWebp: put('moving.webp', imageMagick(['-delay', '10', '-size', '8x8', 'xc:red', 'xc:blue', '-loop', '0'], 'webp')),
    broken: put('broken.png', concat([makePng({ width: 8, height: 8 }).subarray(0, 33), Buffer.from('not image data')])),
    notes: put('notes.txt', Buffer.from('notes\n')),
    turned: put('turned.jpg', withOrientation(redBlue, 6)),
    cutJpeg: put('cut.jpg', cutJpeg.subarray(0, Math.floor(cutJpeg.length / 2))),
    cutPng: put('cut.png', truncatedPng()),
    arithmetic: join(corpusFolder, 'jpeg/ljt__testimgari.jpg'),
    ultraHdr: join(corpusFolder, 'jpeg/pil__ultrahdr.jpg'),
    brokenStream: join(corpusFolder, 'png-damaged/pil__broken_data_stream.png'),
    scrambledJpeg: put('scrambled.jpg', scrambled(baseline)),
    scrambledPng: put('scrambled.png', scrambled(png)),
    // Whole, with more after the image: what the page must keep taking.
    ending: {
      'bytes after the EOI': put('ending/after EOI.jpg', concat([baseline, Buffer.from('trailing bytes of a camera or an editor')])),
      'zero padding after the EOI': put('ending/padded.jpg', concat([baseline, Buffer.alloc(4096)])),
      'a long trailer after the EOI': put('ending/motion.jpg', concat([baseline, trailer])),
      'a second picture (MPF)': put('ending/sugarshack.jpg', corpusFile('jpeg/pil__sugarshack.mpo')),
      'a long trailer after the IEND': put('ending/after IEND.png', concat([png, trailer])),
      'bytes after the RIFF container': put('ending/after RIFF.webp', concat([lossy, Buffer.from('trailing')])),
    },
    shrinking: put('shrinking.jpg', baseline),
    cutInArchive: put('cut.zip', zipArchive([
      { name: 'trip/cut.jpg', data: baseline.subarray(0, 5000), method: 8 },
      { name: 'trip/whole.png', data: solidImage('png', 40, 40, 'teal') },
    ])),
    gamma: put('gamma.png', gammaPng()),
    primaries: put('primaries.png', swappedPrimariesPng()),
    profiled: put('profiled.jpg', withProfile(solidImage('jpeg', 16, 16, 'rgb(255,0,0)'), swappedIccProfile())),
    shout: put('SHOT.PNG', solidImage('png', 40, 40, 'teal')),
    shotA: put('a/shot.png', shot),
    shotB: put('b/shot.png', shot),
    trip: put('trip.zip', zipArchive([
      { name: 'trip/', external: 0x10 },
      { name: 'trip/day 1/beach.jpg', data: beach, method: 8 },
      { name: '旅行/海边.png', data: shot, method: 8 }, // UTF-8 flag
      { name: concat([Buffer.from('gbk/'), gbkPhoto, Buffer.from('.png')]), data: shot },
      { name: Buffer.from('无标志/图.png'), data: shot }, // UTF-8 bytes, no flag
      { name: '__MACOSX/trip/day 1/._beach.jpg', data: Buffer.from('resource fork') },
      { name: '.DS_Store', data: Buffer.from('finder') },
      { name: 'trip/Thumbs.db', data: Buffer.from('thumbs') },
      { name: 'trip/.cache/beach.jpg', data: beach },
      { name: 'readme.txt', data: Buffer.from('read me\n') },
    ])),
    // Enough rows for the list to scroll, and failures for the error area to.
    album: put('album.zip', zipArchive([
      ...Array.from({ length: 40 }, (_, i) => ({ name: `album/photo ${i + 1}.png`, data: shot })),
      ...Array.from({ length: 9 }, (_, i) => ({ name: `album/notes ${i + 1}.txt`, data: Buffer.from('x') })),
    ])),
    batch: put('batch.zip', zipArchive([
      { name: 'trip/day 1/beach.jpg', data: beach, method: 8 },
      { name: 'shot.png', data: shot },
    ])),
  };
  let downloads = 0;
  // A download on disk for the command-line readers, each in a folder of its own.
  const keep = ({ name, bytes }) => put(`downloads/${++downloads}/${name}`, bytes);
  return { files, photo, damaged, keep, remove: disk.remove };
}
