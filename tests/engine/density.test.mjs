import { test } from 'node:test';
import assert from 'node:assert/strict';
import { crc32 } from 'node:zlib';
import { loadEngine, bytesOf } from '../support/engine.mjs';
import { pngChunk as chunk, jpegSegment as segment } from '../support/images.mjs';

const engine = loadEngine();

const hex = (text) => Buffer.from(text.replace(/\s+/g, ''), 'hex');

const soi = hex('ffd8');
const jfif16 = segment(0xe0, hex('4a46494600 0101 00 0001 0001 0000'));
const jfifLong = segment(0xe0, Buffer.concat([hex('4a46494600 0102 01 0048 0048 0203'), Buffer.alloc(18, 7)]));
const jfxx = segment(0xe0, Buffer.concat([Buffer.from('JFXX\0'), hex('13'), Buffer.alloc(10, 4)]));
const noMarker = Buffer.concat([hex('00'), jfif16.subarray(1)]);
const app1Jfif = segment(0xe1, hex('4a46494600 0101 00 0001 0001 0000'));
const exif = segment(0xe1, Buffer.concat([Buffer.from('Exif\0\0'), Buffer.alloc(40, 1)]));
const scanAndEnd = Buffer.concat([segment(0xdb, Buffer.alloc(65, 2)), segment(0xc0, hex('08 0010 0010 01 011100')),
  segment(0xda, hex('01 0100 003f00')), Buffer.alloc(30, 0x55), hex('ffd9')]);

const pngSignature = hex('89504e470d0a1a0a');
const ihdr = chunk('IHDR', hex('00000010 00000010 08 02 00 00 00'));
const idat = chunk('IDAT', Buffer.alloc(20, 3));
const iend = chunk('IEND');
const oldPhys = chunk('pHYs', hex('00000b13 00000b13 01'));
const emptyPhys = chunk('pHYs');
const cutPhys = oldPhys.subarray(0, 20);

const app0At = (dpi) => {
  const d = Buffer.alloc(2);
  d.writeUInt16BE(dpi);
  return Buffer.concat([hex('ffe0 0010 4a46494600 0101 01'), d, d, hex('0000')]);
};

const physFor = (ppm) => {
  const value = Buffer.alloc(4);
  value.writeUInt32BE(ppm);
  return chunk('pHYs', Buffer.concat([value, value, hex('01')]));
};

async function stamp(input, dpi, type) {
  const before = Buffer.from(input);
  const blob = engine.density(new Uint8Array(input), dpi, type);
  assert.equal(blob.type, type);
  assert.deepEqual(Buffer.from(input), before, 'the input is left unchanged');
  return bytesOf(blob);
}

test('the 300-DPI records, byte for byte', async () => {
  const png = await stamp(Buffer.concat([pngSignature, ihdr, idat, iend]), 300, 'image/png');
  assert.deepEqual(png.subarray(33, 54), hex('00000009 70485973 00002e23 00002e23 01 78a53f76'));
  const jpeg = await stamp(Buffer.concat([soi, exif, scanAndEnd]), 300, 'image/jpeg');
  assert.deepEqual(jpeg.subarray(2, 20), hex('ffe0 0010 4a46494600 0101 01 012c 012c 0000'));
});

test('JPEG: the encoder\'s leading JFIF is replaced, anything else keeps its place', async (t) => {
  const cases = [
    // name, segments after SOI, bytes of the input kept after the new APP0
    ['a JFIF of length 16', [jfif16, exif, scanAndEnd], Buffer.concat([exif, scanAndEnd])],
    ['a long JFIF with a thumbnail', [jfifLong, scanAndEnd], scanAndEnd],
    ['an APP1 first', [exif, jfif16, scanAndEnd], Buffer.concat([exif, jfif16, scanAndEnd])],
    ['no APPn at all', [scanAndEnd], scanAndEnd],
    // an APP0 that is no JFIF, a JFIF name in another segment, a fill byte before the JFIF
    ['a JFXX APP0 first', [jfxx, scanAndEnd], Buffer.concat([jfxx, scanAndEnd])],
    ['an APP1 that reads JFIF', [app1Jfif, scanAndEnd], Buffer.concat([app1Jfif, scanAndEnd])],
    ['a fill byte before the JFIF', [hex('ff'), jfif16, scanAndEnd], Buffer.concat([hex('ff'), jfif16, scanAndEnd])],
    ['no marker after SOI', [noMarker, scanAndEnd], Buffer.concat([noMarker, scanAndEnd])],
  ];
  for (const [name, segments, kept] of cases) {
    await t.test(name, async () => {
      const input = Buffer.concat([soi, ...segments]);
      for (const dpi of [1, 72, 300, 2400]) {
        const output = await stamp(input, dpi, 'image/jpeg');
        assert.deepEqual(output, Buffer.concat([soi, app0At(dpi), kept]), `at ${dpi} DPI`);
      }
    });
  }
  const same = await stamp(Buffer.concat([soi, jfif16, scanAndEnd]), 300, 'image/jpeg');
  assert.equal(same.length, 2 + jfif16.length + scanAndEnd.length, 'a 16-byte JFIF keeps the length');
});

test('PNG: exactly one pHYs, right after IHDR, with a CRC that readers accept', async (t) => {
  const ppm = { 1: 39, 72: 2835, 300: 11811, 2400: 94488 };
  const cases = [
    ['no pHYs', [idat, iend], 21],
    ['one pHYs before IDAT', [chunk('gAMA', hex('0000b18f')), oldPhys, idat, iend], 0],
    ['one pHYs after IDAT', [idat, oldPhys, iend], 0],
    ['two pHYs', [oldPhys, chunk('tEXt', Buffer.from('a\0b')), oldPhys, idat, idat, iend], -21],
    // the walk reaches the last byte: a pHYs that ends the file, one of no data before IEND's place
    ['a pHYs last, without IEND', [idat, oldPhys], 0],
    ['an empty pHYs last', [idat, emptyPhys], 9],
    // a chunk whose length runs past the end stops the walk, and stays as it was
    ['a pHYs cut short', [idat, cutPhys], 21],
  ];
  for (const [name, chunks, growth] of cases) {
    await t.test(name, async () => {
      const input = Buffer.concat([pngSignature, ihdr, ...chunks]);
      const kept = chunks.filter((c) => c !== oldPhys && c !== emptyPhys);
      for (const dpi of [1, 72, 300, 2400]) {
        const output = await stamp(input, dpi, 'image/png');
        assert.equal(output.length, input.length + growth, `at ${dpi} DPI: length`);
        assert.deepEqual(output, Buffer.concat([pngSignature, ihdr, physFor(ppm[dpi]), ...kept]), `at ${dpi} DPI`);
      }
    });
  }
});

// The page asks its encoder once whether its PNGs carry a pHYs; only a yes,
// or an answer it cannot read, makes the stamp read each output.
test('an encoder\'s PNG: whether a pHYs comes before the image data', async (t) => {
  const cases = [
    ['none', [chunk('sRGB', hex('00')), idat, iend], false],
    ['one before IDAT', [chunk('gAMA', hex('0000b18f')), oldPhys, idat, iend], true],
    ['one only after IDAT, where none may be', [idat, oldPhys, iend], false],
    ['no IDAT', [chunk('tEXt', Buffer.from('a\0b')), iend], true],
    ['cut inside its header', [chunk('sRGB', hex('00')).subarray(0, 6)], true],
  ];
  for (const [name, chunks, expected] of cases) {
    await t.test(name, () => {
      assert.equal(engine.pngDensityFirst(Buffer.concat([pngSignature, ihdr, ...chunks])), expected);
    });
  }
  await t.test('no PNG', () => assert.equal(engine.pngDensityFirst(Buffer.concat([soi, jfif16])), true));
});

test('pixels per metre: the DPI ÷ 0.0254, to the nearest whole number', async (t) => {
  const input = Buffer.concat([pngSignature, ihdr, idat, iend]);
  const cases = [
    // dpi, pixels per metre worked out by hand (DPI × 39.3700787…)
    [1, 39], // 39.37
    [72, 2835], // 2834.65
    [96, 3780], // 3779.53
    [127, 5000], // exactly
    [150, 5906], // 5905.51
    [200, 7874], // 7874.02
    [254, 10000], // exactly
    [300, 11811], // 11811.02
    [350, 13780], // 13779.53
    [600, 23622], // 23622.05
    [1200, 47244], // 47244.09
    [2400, 94488], // 94488.19
  ];
  for (const [dpi, ppm] of cases) {
    await t.test(`${dpi} DPI`, async () => {
      const output = await stamp(input, dpi, 'image/png');
      assert.equal(output.readUInt32BE(41), ppm, 'x');
      assert.equal(output.readUInt32BE(45), ppm, 'y');
    });
  }
});

test('the pHYs checksum is one that zlib agrees with, for every DPI', async () => {
  const input = Buffer.concat([pngSignature, ihdr, idat, iend]);
  for (let dpi = 1; dpi <= 2400; dpi++) {
    const output = await stamp(input, dpi, 'image/png');
    assert.equal(output.readUInt32BE(50), crc32(output.subarray(37, 50)), `${dpi} DPI`);
  }
});
