// The controller's rules: what the settings make of the list, the run
// button, what the intake admits, one image or an archive.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadRules } from '../support/engine.mjs';

const rules = loadRules();
const MB = 1024 * 1024;

const pixels = (mode, a, b = '2400') => ({ printing: false, mode, a, b, dpi: '300' });
const print = (mode, a, dpi, b = '20') => ({ printing: true, mode, a, b, dpi });
const photo = { w: 4000, h: 3000 };

test('the settings give each image its target and name one problem: the DPI first, then a side, then an output', async (t) => {
  const cases = [
    // settings, images → dpi, x, y, targets as [width, height, fits], problem
    [pixels('long', '2400'), [photo], 0, 2400, 2400, [[2400, 1800, true]], null],
    [pixels('width', '1000'), [photo, { w: 3000, h: 4000 }], 0, 1000, 2400, [[1000, 750, true], [1000, 1333, true]], null],
    [pixels('box', '1000', '500'), [photo], 0, 1000, 500, [[667, 500, true]], null],
    // 20 cm at 300 DPI is 2362.2 pixels; 3000 × 2362 / 4000 is 1771.5, which rounds up
    [print('long', '20', '300'), [photo], 300, 2362, 2362, [[2362, 1772, true]], null],
    [pixels('long', '2400'), [], 0, 2400, 2400, [], null],
    // a DPI out of range, also with a side out of range; in pixel units the field counts for nothing
    [print('long', '20', '0'), [photo], 0, 0, 0, [[1, 1, true]], 'dpi'],
    [print('long', '0', '2401'), [photo], 2401, 0, 18906, [[1, 1, true]], 'dpi'],
    [print('long', '20', '1.5'), [photo], 1.5, 12, 12, [[12, 9, true]], 'dpi'],
    [print('long', '20', ''), [photo], 0, 0, 0, [[1, 1, true]], 'dpi'],
    [{ ...pixels('long', '2400'), dpi: 'x' }, [photo], 0, 2400, 2400, [[2400, 1800, true]], null],
    // a side out of range, in either unit; the second side counts in box mode only
    [pixels('long', '0'), [photo], 0, 0, 2400, [[1, 1, true]], 'side'],
    [pixels('long', '12001'), [], 0, 12001, 2400, [], 'side'],
    [pixels('long', '1.5'), [], 0, 1.5, 2400, [], 'side'],
    [pixels('height', ''), [], 0, 0, 2400, [], 'side'],
    [print('long', '0.001', '300'), [], 300, 0, 2362, [], 'side'],
    [pixels('box', '1000', '0'), [photo], 0, 1000, 0, [[1, 1, true]], 'side'],
    [pixels('long', '1000', '0'), [photo], 0, 1000, 0, [[1000, 750, true]], null],
    // a side in range whose output is too large: 12000 × 9000 is over 32 million pixels
    [pixels('width', '12000'), [{ w: 100, h: 100 }, photo], 0, 12000, 2400, [[12000, 12000, false], [12000, 9000, false]], 'output'],
    [pixels('long', '12000'), [{ w: 1, h: 12 }, { w: 1, h: 10000 }], 0, 12000, 2400, [[1000, 12000, true], [1, 12000, true]], null],
    [pixels('long', '12000'), [{ w: 1, h: 2 }], 0, 12000, 2400, [[6000, 12000, false]], 'output'],
    [pixels('box', '12000', '12001'), [photo], 0, 12000, 12001, [[12000, 9000, false]], 'side'],
  ];
  for (const [settings, images, dpi, x, y, targets, problem] of cases) {
    await t.test(`${JSON.stringify(settings)} over ${JSON.stringify(images)}`, () => {
      const got = rules.resolveSettings(settings, images);
      assert.deepEqual(
        { dpi: got.dpi, x: got.x, y: got.y, targets: got.targets.map((r) => [r.width, r.height, r.fits]), problem: got.problem },
        { dpi, x, y, targets, problem });
    });
  }
});

test('a number typed with a Chinese input method counts as its ASCII form', async (t) => {
  const cases = [
    // typed → ASCII
    ['１５', '15'],
    ['０１２３４５６７８９', '0123456789'],
    ['１２．５', '12.5'],
    ['１２。５', '12.5'],
    ['12。5', '12.5'],
    ['－５', '-5'],
    ['20', '20'],
    ['', ''],
    // letters stay what they are, so the field stays wrong
    ['１ａ', '1ａ'],
  ];
  for (const [typed, ascii] of cases) {
    await t.test(typed || 'empty', () => assert.equal(rules.asciiNumber(typed), ascii));
  }
  await t.test('in the settings', () => {
    const got = rules.resolveSettings(print('box', '２０', '３００', '１０。１６'), [photo]);
    assert.deepEqual({ dpi: got.dpi, x: got.x, y: got.y, problem: got.problem }, { dpi: 300, x: 2362, y: 1200, problem: null });
  });
});

test('a problem names the fields it lies in; an output too large names none', async (t) => {
  const cases = [
    // settings → problem, fields
    ['DPI empty', print('long', '20', ''), 'dpi', ['dpi']],
    ['DPI and side wrong: the DPI only', print('box', '', '0', ''), 'dpi', ['dpi']],
    ['first side empty', pixels('long', ''), 'side', ['a']],
    ['second side wrong in box mode', pixels('box', '1000', '0'), 'side', ['b']],
    ['both sides wrong in box mode', pixels('box', '0.5', '12001'), 'side', ['a', 'b']],
    ['second side wrong outside box mode', pixels('width', '1000', '0'), null, []],
    ['output too large', pixels('width', '12000'), 'output', []],
  ];
  for (const [name, settings, problem, fields] of cases) {
    await t.test(name, () => {
      const got = rules.resolveSettings(settings, [photo]);
      assert.deepEqual({ problem: got.problem, fields: [...got.fields] }, { problem, fields });
    });
  }
});

test('the run button is usable only when idle, with images and no problem, and names a ZIP for more than one image or any from an archive', async (t) => {
  const alone = [{ zip: false }];
  const cases = [
    // state → disabled, archive
    [{ busy: false, images: alone, problem: null }, false, false],
    [{ busy: true, images: alone, problem: null }, true, false],
    [{ busy: false, images: [], problem: null }, true, false],
    [{ busy: false, images: alone, problem: 'output' }, true, false],
    [{ busy: false, images: [{ zip: true }], problem: null }, false, true],
    [{ busy: false, images: [{ zip: false }, { zip: false }], problem: 'dpi' }, true, true],
  ];
  for (const [state, disabled, archive] of cases) {
    await t.test(JSON.stringify(state), () => {
      assert.deepEqual({ ...rules.runButton(state) }, { disabled, archive });
      assert.equal(rules.makesArchive(state.images), archive);
    });
  }
});

test('the intake opens picked archives, reads images and refuses by name, size, running total and a full list', async (t) => {
  const empty = { count: 0, total: 0 };
  const picked = (name, size = 1) => ({ name, size, inArchive: false });
  const entry = (name, size = 1) => ({ name, size, inArchive: true });
  const cases = [
    // candidate, list → decision
    [picked('a.jpg'), empty, 'read'],
    [picked('IMG.JPEG'), empty, 'read'],
    [entry('trip/a.webp'), empty, 'read'],
    [picked('a.png.txt'), empty, 'format'],
    [picked('a.gif'), empty, 'format'],
    [picked('noname'), empty, 'format'],
    // the name is asked before the size
    [picked('a.txt', 51 * MB), empty, 'format'],
    [picked('a.png', 50 * MB), empty, 'read'],
    [picked('a.png', 50 * MB + 1), empty, 'size'],
    [entry('a.png', 50 * MB), { count: 5, total: 250 * MB }, 'read'],
    [entry('a.png', 50 * MB), { count: 5, total: 250 * MB + 1 }, 'size'],
    // a full list refuses even a name it would refuse anyway; an entry's ends its archive
    [picked('a.png'), { count: 199, total: 0 }, 'read'],
    [picked('a.png'), { count: 200, total: 0 }, 'full'],
    [entry('a.txt'), { count: 200, total: 0 }, 'full'],
    // a picked archive is opened whatever the list holds, up to its own limit; one inside an archive is no image
    [picked('photos.zip', 300 * MB), { count: 200, total: 300 * MB }, 'open'],
    [picked('PHOTOS.ZIP'), empty, 'open'],
    [picked('photos.zip', 300 * MB + 1), empty, 'size'],
    [entry('inner.zip'), empty, 'format'],
  ];
  for (const [candidate, list, decision] of cases) {
    await t.test(`${JSON.stringify(candidate)} with ${JSON.stringify(list)}`, () => {
      assert.equal(rules.admission(candidate, list), decision);
    });
  }
});

test('a limit is written with its thousands set off by commas', async (t) => {
  for (const [number, text] of [[1, '1'], [200, '200'], [2400, '2,400'], [3200, '3,200'], [12000, '12,000'], [1234567, '1,234,567']]) {
    await t.test(String(number), () => assert.equal(rules.grouped(number), text));
  }
});
