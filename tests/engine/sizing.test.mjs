import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from '../support/engine.mjs';

const engine = loadEngine();

test('dimensions: factor first, then each side, halves up, at least 1', async (t) => {
  const cases = [
    // w, h, mode, a, b, expected, why
    [4000, 3000, 'long', 2362, 0, [2362, 1772], '3000 × (2362 ÷ 4000) is exactly 1771.5'],
    [14, 7, 'long', 61, 0, [61, 30], '7 × (61 ÷ 14) is 30.499999999999996'],
    [4, 3, 'long', 2, 0, [2, 2], '1.5 rounds up'],
    [3, 4, 'long', 2, 0, [2, 2], 'long side is the height'],
    [10000, 10, 'long', 96, 0, [96, 1], '0.096 is raised to 1'],
    [50, 40, 'long', 96, 0, [96, 77], 'small images are enlarged'],
    [3000, 4000, 'box', 2362, 1181, [886, 1181], 'height binds; 885.75 rounds up'],
    [4000, 3000, 'box', 2362, 1181, [1575, 1181], 'height binds in landscape too'],
    [4000, 3000, 'box', 1000, 5000, [1000, 750], 'width binds'],
    [6000, 4000, 'height', 1181, 0, [1772, 1181], 'by height'],
    [1000, 5000, 'width', 2400, 0, [2400, 12000], 'by width'],
    [1000, 5000, 'width', 2500, 0, [2500, 12500], 'no cap on the result'],
    [8000, 6000, 'long', 6600, 0, [6600, 4950], 'too large, still a size'],
    [8000, 6000, 'long', 6500, 0, [6500, 4875], 'fits'],
    [300, 200, 'long', 0, 0, [1, 1], 'a side value of 0 gives 1 × 1'],
    [300, 200, 'box', 0, 0, [1, 1], 'box of 0 gives 1 × 1'],
    [300, 200, 'width', -5, 0, [1, 1], 'negative side values too'],
  ];
  for (const [w, h, mode, a, b, expected, why] of cases) {
    await t.test(`${w}×${h} ${mode} ${a},${b}: ${why}`, () => {
      assert.deepEqual([...engine.dimensions(w, h, mode, a, b)], expected);
    });
  }
});

test('px: centimetres at a DPI, rounded; pixels as typed', async (t) => {
  const cases = [
    // value, printing, dpi, expected
    [20, true, 300, 2362],
    [10, true, 300, 1181],
    [101.6, true, 300, 12000],
    [101.61, true, 300, 12001],
    [0.01, true, 300, 1],
    [0.004, true, 300, 0],
    [0, true, 300, 0],
    [10, true, 0, 0],
    [10, true, 300.5, 1183], // the DPI field's number, even when it breaks the DPI rule
    // exact halves in double arithmetic go towards +∞: 1.27 × 1 ÷ 2.54 is 0.5
    [1.27, true, 1, 1],
    [6.35, true, 1, 3], // 2.5: up, not to the even 2
    [-3.81, true, 1, -1], // −1.5: up, not away from zero
    [100.5, false, 0, 100.5],
    [2362, false, 300, 2362],
    [0, false, 0, 0],
  ];
  for (const [value, printing, dpi, expected] of cases) {
    await t.test(`${value} ${printing ? 'cm' : 'px'} at ${dpi}`, () => {
      assert.equal(engine.px(value, printing, dpi), expected);
    });
  }
});

test('valid: whole numbers from 1 to 12000', async (t) => {
  const cases = [
    [1, true], [12000, true], [2362, true],
    [0, false], [-5, false], [100.5, false], [12001, false], [0.5, false],
    [NaN, false], [Infinity, false],
  ];
  for (const [n, expected] of cases) await t.test(String(n), () => assert.equal(engine.valid(n), expected));
});

test('validDpi: whole numbers from 1 to 2400', async (t) => {
  const cases = [[1, true], [72, true], [2400, true], [0, false], [2401, false], [300.5, false], [-300, false], [NaN, false]];
  for (const [dpi, expected] of cases) await t.test(String(dpi), () => assert.equal(engine.validDpi(dpi), expected));
});

test('fits: both sides valid and the area at most 32,000,000', async (t) => {
  const cases = [
    [8000, 4000, true], [8000, 4001, false], [4000, 8000, true], // 32,000,000 exactly, and one row more
    [5656, 5656, true], [5657, 5657, false],
    [12000, 2666, true], [12000, 2667, false], [2666, 12000, true],
    [2400, 12000, true], [2500, 12500, false], [12001, 1, false],
    [6600, 4950, false], [6500, 4875, true], [1, 1, true],
    [0, 100, false], [100.5, 100, false],
  ];
  for (const [width, height, expected] of cases) {
    await t.test(`${width} × ${height}`, () => assert.equal(engine.fits(width, height), expected));
  }
});

test('tooLarge: a source above 64,000,000 pixels is not decoded', async (t) => {
  const cases = [
    [8000, 8000, false], [8001, 8000, true], [8000, 8001, true],
    [64000000, 1, false], [64000001, 1, true], [1, 1, false],
  ];
  for (const [width, height, expected] of cases) {
    await t.test(`${width} × ${height}`, () => assert.equal(engine.tooLarge(width, height), expected));
  }
});

test('printSize: centimetres at the DPI', async (t) => {
  const cases = [
    // pixels, dpi, centimetres worked out by hand
    [300, 300, 2.54], // one inch
    [25, 508, 0.125], // 63.5 ÷ 508
    [2362, 300, 19.9982667], // 5999.48 ÷ 300
    [1772, 300, 15.0029333], // 4500.88 ÷ 300
    [1, 2400, 0.0010583], // 2.54 ÷ 2400
    [12000, 1, 30480],
  ];
  for (const [pixels, dpi, cm] of cases) {
    await t.test(`${pixels} px at ${dpi} DPI`, () => {
      const got = engine.printSize(pixels, dpi);
      assert.ok(Math.abs(got - cm) < 1e-7, `${got}`);
    });
  }
});
