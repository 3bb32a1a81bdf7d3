import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { loadEngine } from '../support/engine.mjs';
import { jpegScans, jpegSegment as segment, pngChunk } from '../support/images.mjs';
import { photos } from '../support/damage.mjs';
import { corpusFiles } from '../support/corpus.mjs';
import { endsWithin, pngChunksToIdat, signatureType } from '../support/structure.mjs';
import { generator } from '../support/random.mjs';
import { loadSeeds } from '../../fuzz/seeds.mjs';
import { mutate } from '../../fuzz/mutators.mjs';

const engine = loadEngine();

const hex = (text) => new Uint8Array(Buffer.from(text.replace(/\s+/g, ''), 'hex'));
const join = (...parts) => new Uint8Array(Buffer.concat(parts.map((part) => Buffer.from(part))));
const latin1 = (s) => Buffer.from(s, 'latin1');

function frame(marker, width, height) {
  const bytes = segment(marker, 9);
  bytes[4] = 8;
  bytes.writeUInt16BE(height, 5);
  bytes.writeUInt16BE(width, 7);
  return bytes;
}

const soi = hex('ffd8');

test('sniffing takes the first matching signature', async (t) => {
  const cases = [
    [hex(''), undefined],
    [hex('ff'), undefined],
    [hex('ffd8'), undefined],
    [hex('ffd8ff'), 'image/jpeg'],
    [hex('89504e47'), 'image/png'],
    [hex('89504e'), undefined],
    [join(latin1('RIFF\0\0\0\0WEBP')), 'image/webp'],
    [join(latin1('anything'), latin1('WEBP')), 'image/webp'],
    [join(latin1('GIF89a')), undefined],
    [join(hex('ffd8ff'), latin1('\0\0\0\0\0WEBP')), 'image/jpeg'],
  ];
  for (const [bytes, type] of cases) {
    await t.test(Buffer.from(bytes).toString('hex') || 'nothing', () => assert.equal(engine.sniff(bytes)?.type, type));
  }
});

test('the JPEG frame header is found past every other segment', async (t) => {
  const cases = [
    // name, bytes, expected
    ['SOF0 first', join(soi, frame(0xc0, 640, 480)), { w: 640, h: 480 }],
    ['after APP0, APP1 and DQT', join(soi, segment(0xe0, 14), segment(0xe1, 3000), segment(0xdb, 65), frame(0xc2, 22500, 33300)), { w: 22500, h: 33300 }],
    ['DHT, JPG and DAC are not frames', join(soi, segment(0xc4, 30, 0xff), segment(0xc8, 7, 0xff), segment(0xcc, 4, 0xff), frame(0xc1, 3, 2)), { w: 3, h: 2 }],
    ['every frame marker counts', join(soi, frame(0xcf, 5, 6)), { w: 5, h: 6 }],
    ['arithmetic SOF9', join(soi, frame(0xc9, 7, 8)), { w: 7, h: 8 }],
    ['fill bytes before a marker', join(soi, hex('ffff'), frame(0xc0, 9, 10)), { w: 9, h: 10 }],
    // markers without a length: TEM and the restart markers RST0 to RST7
    ['TEM before the frame', join(soi, hex('ff01'), frame(0xc0, 11, 12)), { w: 11, h: 12 }],
    ['RST0 before the frame', join(soi, hex('ffd0'), frame(0xc0, 13, 14)), { w: 13, h: 14 }],
    ['RST7 after APP1, before the frame', join(soi, segment(0xe1, 3), hex('ffd7'), frame(0xc0, 15, 16)), { w: 15, h: 16 }],
    ['a reserved marker below the frames has a length', join(soi, segment(0xbf, 4), frame(0xc0, 17, 18)), { w: 17, h: 18 }],
    ['an empty segment', join(soi, segment(0xe1, 0), frame(0xc0, 19, 20)), { w: 19, h: 20 }],
    ['an end of image before any frame', join(soi, hex('ffd9'), frame(0xc0, 1, 1)), null],
    ['a second start of image before any frame', join(soi, soi, frame(0xc0, 1, 1)), null],
    ['a scan before any frame', join(soi, segment(0xda, 10), frame(0xc0, 1, 1)), null],
    ['junk where a marker belongs', join(soi, segment(0xe0, 14), hex('0000'), frame(0xc0, 1, 1)), null],
    ['a length below 2', join(soi, hex('ffe10001'), frame(0xc0, 1, 1)), null],
    ['a length below 2 at the end of the bytes read', join(soi, hex('ffe10000')), null],
    ['a frame past the bytes read', join(soi, segment(0xe1, 100)), { need: 110 }],
    ['a frame cut short', join(soi, frame(0xc0, 1, 1)).subarray(0, 8), { need: 11 }],
    ['a frame cut right after its width', join(soi, frame(0xc0, 21, 22)).subarray(0, 11), { w: 21, h: 22 }],
    ['the bytes read end with a segment\'s length', join(soi, hex('ffe10010')), { need: 24 }],
  ];
  for (const [name, bytes, expected] of cases) {
    await t.test(name, () => {
      const size = engine.jpegSize(bytes);
      assert.deepEqual(size && { ...size }, expected);
    });
  }
});

test('PNG and WebP headers', async (t) => {
  const ihdr = (w, h) => {
    const bytes = Buffer.alloc(33);
    hex('89504e470d0a1a0a0000000d49484452').forEach((b, i) => { bytes[i] = b; });
    bytes.writeUInt32BE(w, 16);
    bytes.writeUInt32BE(h, 20);
    return bytes;
  };
  const riff = (chunk, payload) => join(latin1('RIFF\0\0\0\0WEBP'), latin1(chunk), hex('00000000'), payload, Buffer.alloc(4));
  const cases = [
    ['PNG IHDR', engine.pngSize, ihdr(64250, 64250), { w: 64250, h: 64250 }],
    ['PNG without IHDR first', engine.pngSize, join(ihdr(1, 1).subarray(0, 12), latin1('IDAT'), Buffer.alloc(17)), null],
    ['PNG cut right after the height', engine.pngSize, ihdr(3, 4).subarray(0, 24), { w: 3, h: 4 }],
    ['PNG cut inside the height', engine.pngSize, ihdr(3, 4).subarray(0, 23), null],
    ['VP8X canvas', engine.webpSize, riff('VP8X', hex('10000000 1f4e00 0f2700')), { w: 20000, h: 10000 }],
    ['VP8X cut right after the height', engine.webpSize, riff('VP8X', hex('10000000 1f4e00 0f2700')).subarray(0, 30), { w: 20000, h: 10000 }],
    ['VP8X cut inside the height', engine.webpSize, riff('VP8X', hex('10000000 1f4e00 0f2700')).subarray(0, 29), null],
    ['VP8L', engine.webpSize, riff('VP8L', hex('2f ff ff ff 0f')), { w: 16384, h: 16384 }],
    ['VP8L cut right after the size', engine.webpSize, riff('VP8L', hex('2f 02 40 00 00')).subarray(0, 25), { w: 3, h: 2 }],
    ['VP8L cut inside the size', engine.webpSize, riff('VP8L', hex('2f 02 40 00 00')).subarray(0, 24), null],
    ['VP8L without its signature', engine.webpSize, riff('VP8L', hex('00 ff ff ff 0f')), null],
    ['VP8 key frame', engine.webpSize, riff('VP8 ', hex('000000 9d012a ffff fe3f')), { w: 16383, h: 16382 }],
    ['VP8 key frame cut right after the height', engine.webpSize, riff('VP8 ', hex('000000 9d012a 0500 0600')).subarray(0, 30), { w: 5, h: 6 }],
    ['VP8 key frame cut inside the height', engine.webpSize, riff('VP8 ', hex('000000 9d012a 0500 0600')).subarray(0, 29), null],
    ['VP8 without its start code', engine.webpSize, riff('VP8 ', hex('000000 000000 ffff ffff')), null],
    ['unknown first chunk', engine.webpSize, riff('ALPH', Buffer.alloc(10)), null],
    // the chunk's name decides, not bytes that look like a VP8L signature or a VP8 start code
    ['unknown first chunk with a VP8 header\'s bytes', engine.webpSize, riff('ALPH', hex('2f 0000 9d012a 0500 0600')), null],
  ];
  for (const [name, read, bytes, expected] of cases) {
    await t.test(name, () => {
      const size = read(new Uint8Array(bytes));
      assert.deepEqual(size && { ...size }, expected);
    });
  }
});

test('animation marks', async (t) => {
  const chunk = (type, length = 0) => pngChunk(type, Buffer.alloc(length), { crc: 0 });
  const png = (...chunks) => join(hex('89504e470d0a1a0a'), chunk('IHDR', 13), ...chunks);
  const pngCases = [
    ['acTL before IDAT', png(chunk('acTL', 8), chunk('IDAT', 5), chunk('IEND')), true],
    ['acTL after IDAT', png(chunk('IDAT', 5), chunk('acTL', 8), chunk('IEND')), false],
    ['no IDAT, no acTL', png(chunk('tEXt', 4)), false],
    ['acTL behind a length past the end', join(png(), hex('ffffff00'), latin1('tEXt'), chunk('acTL', 8)), false],
    ['acTL header cut short', join(png(), hex('00000008'), latin1('acTL')), true],
    ['acTL past a chunk larger than the head', png(chunk('iTXt', 70000), chunk('acTL', 8), chunk('IDAT', 5)), true],
    ['IDAT past a chunk larger than the head', png(chunk('iTXt', 70000), chunk('IDAT', 5), chunk('acTL', 8)), false],
  ];
  // The walk reads the chunk headers from the head it is given and past it
  // from the blob: with the whole file, with a header cut in two, and with none.
  for (const [name, bytes, expected] of pngCases) {
    await t.test(name, async () => {
      for (const headLength of [bytes.length, 12, 0]) {
        const head = bytes.subarray(0, headLength);
        assert.equal(await engine.pngAnimated(head, new Blob([bytes])), expected, `head of ${headLength}`);
      }
    });
  }

  const vp8x = (flags) => join(latin1('RIFF\0\0\0\0WEBPVP8X'), hex('0a000000'), [flags], Buffer.alloc(11));
  const webpCases = [[0x02, true], [0x12, true], [0x3e, true], [0x04, false], [0x10, false], [0x2c, false], [0x00, false]];
  for (const [flags, expected] of webpCases) {
    await t.test(`WebP flags ${flags}`, () => assert.equal(engine.webpAnimated(vp8x(flags)), expected));
  }
  assert.equal(engine.webpAnimated(join(latin1('RIFF\0\0\0\0WEBPVP8L'), hex('0a000000 02'))), false, 'simple format');
});

/** A blob that keeps the lengths of the ranges read from it. */
class WatchedBlob extends Blob {
  reads = [];

  slice(start, end) {
    this.reads.push(Math.min(end, this.size) - start);
    return super.slice(start, end);
  }
}

// The intake's walk reads a PNG's chunk headers, from the head it read for
// sniffing and past it from a window at each header it lands on; it must
// refuse exactly the files that a walk over the whole file refuses, and
// read a file of many small chunks in a few windows, not header by header.
test('the PNG walk decides as a whole-file walk does, on the corpus and on 3000 mutants, reading a window at a time past the head', async () => {
  const corpus = corpusFiles().filter((entry) => entry.kind === 'image')
    .map((entry) => readFileSync(entry.path)).filter((bytes) => signatureType(bytes) === 'image/png');
  const rng = generator(2026);
  const seeds = loadSeeds().png;
  const mutants = Array.from({ length: 3000 }, () => Buffer.from(mutate(rng, 'png', rng.pick(seeds)).bytes));
  // 100,000 empty chunks, 1.2 MB of headers, between the head and the first IDAT
  const manyChunks = Buffer.concat([seeds[0].subarray(0, 33), Buffer.concat(Array(100000).fill(pngChunk('tEXt', Buffer.alloc(0)))),
    pngChunk('acTL', Buffer.alloc(8)), seeds[0].subarray(33)]);
  const window = engine.headLength;
  const decided = { true: 0, false: 0 };
  for (const [i, bytes] of [...corpus, ...mutants, manyChunks].entries()) {
    const expected = pngChunksToIdat(bytes).includes('acTL');
    decided[expected]++;
    for (const headLength of [window, 16]) {
      const blob = new WatchedBlob([bytes]);
      const animated = await engine.pngAnimated(new Uint8Array(bytes.subarray(0, headLength)), blob);
      assert.equal(animated, expected, `file ${i} of ${corpus.length} from the corpus, then mutants; head of ${headLength}`);
      assert.ok(blob.reads.every((length) => length <= window), `file ${i}: reads of ${blob.reads.join(', ')} bytes`);
      // a loose bound: a walk header by header reads the 100,000 chunks 100,000 times
      assert.ok(blob.reads.length <= 1 + bytes.length / (window / 2), `file ${i}: ${blob.reads.length} reads`);
    }
  }
  assert.ok(corpus.length > 100, `${corpus.length} PNGs in the corpus`);
  assert.ok(decided.true > 50 && decided.false > 1000, `both outcomes met: ${JSON.stringify(decided)}`);
});

// ---- Completeness -------------------------------------------------------------

const head = (bytes, length = engine.headLength) => new Uint8Array(bytes.subarray(0, length));
const whole = (bytes, length) => engine.sniff(head(bytes)).whole(head(bytes, length), new Blob([bytes]));

test('a photo cut at any landmark of its format is not whole; whole, or with more after its end, it is', async (t) => {
  const trailer = Buffer.alloc(200 * 1024, 0x20);
  for (const { format, whole: bytes, cuts } of photos()) {
    await t.test(format, async () => {
      const cases = [
        ['whole', bytes, true],
        ['with bytes after its end', Buffer.concat([bytes, Buffer.from('trailing')]), true],
        ['with 200 kB after its end', Buffer.concat([bytes, trailer]), true],
        ...Object.entries(cuts).map(([where, length]) => [`cut ${where}`, bytes.subarray(0, length), false]),
        ['cut in half, 200 kB of padding in place of the rest', Buffer.concat([bytes.subarray(0, bytes.length >> 1), trailer]), false],
      ];
      for (const [name, file, expected] of cases) {
        // with the head the intake reads, and with one too short for the header walk
        for (const length of [engine.headLength, 16]) assert.equal(await whole(file, length), expected, `${name}, head of ${length}`);
      }
    });
  }
});

test('an EXIF thumbnail\'s end marker is not the image\'s end, nor to the walk one inside a segment', async () => {
  const { whole: bytes, cuts } = photos().find(({ format }) => format === 'progressive JPEG with an EXIF thumbnail');
  const { scans, end } = jpegScans(bytes);
  const withComment = Buffer.concat([bytes.subarray(0, scans[1]), segment(0xfe, Buffer.from([0xff, 0xd9])), bytes.subarray(scans[1], end - 500)]);
  const cases = [
    ['cut just after the thumbnail', bytes.subarray(0, bytes.indexOf(Buffer.from([0xff, 0xd9])) + 2)],
    ['cut at the end of the header, the thumbnail whole', bytes.subarray(0, cuts['at the end of the header'])],
  ];
  for (const [name, file] of cases) assert.equal(await whole(file), false, name);
  // The walk passes segments by their lengths; the tail alone would take this one.
  assert.equal(engine.jpegEnd(new Uint8Array(withComment), scans[0]), null, 'an EOI inside a comment between scans, the last scan cut');
  assert.equal(engine.jpegEnd(new Uint8Array(bytes), scans[0]), end + 2, 'the end of the whole file');
});

test('the end walk through entropy-coded data', () => {
  const sos = segment(0xda, 10);
  const cases = [
    ['stuffed bytes, restarts and fill bytes', join(sos, hex('12ff00 34ffd0 56ffff ffd9')), 25],
    ['a table between scans, with FF D9 in its body', join(sos, hex('1234'), segment(0xc4, Buffer.from([0xff, 0xd9])), sos, hex('56 ffd9')), 39],
    ['no end', join(sos, hex('12ff00 34ffd0')), null],
    ['a marker cut in two', join(sos, hex('12ff')), null],
    ['a segment header cut short', join(sos, hex('12ffc4')), null],
  ];
  for (const [name, bytes, expected] of cases) assert.equal(engine.jpegEnd(bytes, 0), expected, name);
});

test('the RIFF container and its chunks fit the file', async () => {
  const riff = (size, ...chunks) => {
    const body = join(latin1('WEBP'), ...chunks);
    const bytes = Buffer.alloc(8);
    bytes.write('RIFF', 0, 'latin1');
    bytes.writeUInt32LE(size ?? body.length, 4);
    return join(bytes, body);
  };
  const chunk = (fourcc, length, stated = length) => {
    const bytes = Buffer.alloc(8 + length);
    bytes.write(fourcc, 0, 'latin1');
    bytes.writeUInt32LE(stated, 4);
    return bytes;
  };
  const cases = [
    ['one chunk', riff(undefined, chunk('VP8L', 10)), true],
    ['an odd chunk and its padding', riff(undefined, chunk('VP8 ', 9), hex('00'), chunk('EXIF', 4)), true],
    ['an odd last chunk without its padding', riff(undefined, chunk('VP8 ', 9)), true],
    ['bytes after the container', join(riff(undefined, chunk('VP8L', 10)), latin1('more')), true],
    ['a chunk past the container', riff(18, chunk('VP8L', 10)), false],
    ['a chunk larger than it states', riff(undefined, chunk('VP8L', 10, 11)), false],
    ['a container larger than the file', riff(100, chunk('VP8L', 10)), false],
    ['a container of no chunk', riff(4), false],
    ['a header cut short', riff(undefined, chunk('VP8L', 10)).subarray(0, 10), false],
    ['a chunk header cut short', riff(14, chunk('VP8L', 10)).subarray(0, 22), false],
  ];
  for (const [name, bytes, expected] of cases) {
    assert.equal(await engine.webpWhole(head(bytes), new Blob([bytes])), expected, name);
  }
});

test('which sources hold no transparency', async () => {
  const ihdr = (colourType) => pngChunk('IHDR', Buffer.from([0, 0, 0, 1, 0, 0, 0, 1, 8, colourType, 0, 0, 0]));
  const png = (...chunks) => join(hex('89504e470d0a1a0a'), ...chunks, pngChunk('IDAT', Buffer.alloc(4)), pngChunk('IEND'));
  const trns = pngChunk('tRNS', Buffer.alloc(6));
  const webp = (fourcc, payload) => join(latin1('RIFF\0\0\0\0WEBP'), latin1(fourcc), hex('0a000000'), payload, Buffer.alloc(10));
  const cases = [
    ['JPEG', join(soi, hex('ffdb')), true],
    ['PNG grey', png(ihdr(0)), true],
    ['PNG RGB', png(ihdr(2)), true],
    ['PNG palette', png(ihdr(3)), true],
    ['PNG grey with alpha', png(ihdr(4)), false],
    ['PNG RGBA', png(ihdr(6)), false],
    ['PNG RGB with tRNS', png(ihdr(2), trns), false],
    ['PNG palette with tRNS', png(ihdr(3), trns), false],
    ['PNG RGB with tRNS after the image data', join(png(ihdr(2)), trns), true],
    ['lossy WebP', webp('VP8 ', Buffer.alloc(2)), true],
    ['lossless WebP without alpha', webp('VP8L', hex('2f 00 00 00 00')), true],
    ['lossless WebP with alpha', webp('VP8L', hex('2f 00 00 00 10')), false],
    ['extended WebP without alpha', webp('VP8X', hex('08')), true],
    ['extended WebP with alpha', webp('VP8X', hex('10')), false],
    ['WebP of an unknown chunk', webp('ALPH', hex('00')), false],
  ];
  for (const [name, bytes, expected] of cases) {
    assert.equal(await engine.sniff(bytes).opaque(head(bytes), new Blob([bytes])), expected, name);
  }
});

// Every image of the corpus, cut at 24 points: whole exactly when the
// prefix holds the image's end, and the tail read alone where it does.
test('the corpus cut at many points: whole exactly when the cut falls after the image\'s end', async () => {
  const files = corpusFiles().filter((entry) => entry.kind === 'image').map((entry) => readFileSync(entry.path))
    .filter((bytes) => signatureType(bytes) && endsWithin(bytes));
  let cut = 0;
  for (const [i, bytes] of files.entries()) {
    for (let k = 1; k <= 24; k++) {
      const prefix = bytes.subarray(0, Math.floor(bytes.length * k / 24));
      if (prefix.length < 12) continue; // too short to sniff
      const expected = endsWithin(prefix);
      if (!expected) cut++;
      assert.equal(await whole(prefix), expected, `file ${i} of the corpus, ${prefix.length} of ${bytes.length} bytes`);
    }
    const blob = new WatchedBlob([bytes]);
    await engine.sniff(head(bytes)).whole(head(bytes), blob);
    assert.ok(blob.reads.every((length) => length <= engine.tailLength), `file ${i}: reads of ${blob.reads.join(', ')} bytes`);
  }
  assert.ok(files.length > 300 && cut > 3000, `${files.length} files, ${cut} cuts before the end`);
});
