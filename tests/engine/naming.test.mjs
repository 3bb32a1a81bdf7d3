import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from '../support/engine.mjs';

const engine = loadEngine();

test('withExtension follows the output\'s declared type', async (t) => {
  const cases = [
    // path, declared type, expected
    ['a.PNG', 'image/png', 'a.png'],
    ['a.jpg', 'image/png', 'a.png'],
    ['a.webp', 'image/png', 'a.png'],
    ['photo.JPEG', 'image/jpeg', 'photo.JPEG'],
    ['photo.Jpg', 'image/jpeg', 'photo.Jpg'],
    ['photo.png', 'image/jpeg', 'photo.jpg'],
    ['photo.webp', 'image/jpeg', 'photo.jpg'],
    ['x.WEBP', 'image/webp', 'x.webp'],
    ['x.png', 'image/webp', 'x.webp'],
    ['Trip/IMG_1.JPG', '', 'Trip/IMG_1.JPG'],
    ['Trip/IMG_1.PNG', '', 'Trip/IMG_1.PNG'],
    ['a.png', 'application/octet-stream', 'a.png'],
    ['old.scans/page.jpeg', 'image/png', 'old.scans/page.png'],
    ['a.tar.jpg', 'image/png', 'a.tar.png'],
    // A dot in a folder name is never the file's extension.
    ['old.scans/page', 'image/png', 'old.scans/page.png'],
    ['old.scans/page', 'image/jpeg', 'old.scans/page.jpg'],
    ['old.scans/page', '', 'old.scans/page'],
  ];
  for (const [path, type, expected] of cases) {
    await t.test(`${path} as ${type || 'no type'}`, () => assert.equal(engine.withExtension(path, type), expected));
  }
});

test('uniquePath cleans each path and numbers repeats before the extension', async (t) => {
  const cases = [
    // names handed out in one export, in order → the paths they get
    [['Trip/IMG_1.jpg', 'trip/img_1.JPG'], ['Trip/IMG_1.jpg', 'trip/img_1 (2).JPG']],
    [['a.png', 'a.png', 'a.png'], ['a.png', 'a (2).png', 'a (3).png']],
    [['a (2).png', 'a.png', 'a.png'], ['a (2).png', 'a.png', 'a (3).png']],
    [['old.scans/page.png', 'old.scans/page.png'], ['old.scans/page.png', 'old.scans/page (2).png']],
    [['../docs//x\\y:z?.png'], ['docs/x/y_z_.png']],
    // three dots end in a dot, which Windows would drop
    [['a/.../b.png', './a/./b.png'], ['a/..._/b.png', 'a/b.png']],
    [['<>:|?*".png'], ['_______.png']],
    [['tab\there\u001f\u0000.png'], ['tab_here__.png']],
    [['\\\\server\\share\\a.jpg'], ['server/share/a.jpg']],
    [['ÄBC.png', 'äbc.png'], ['ÄBC.png', 'äbc (2).png']],
    [['İ.png', 'i̇.png'], ['İ.png', 'i̇ (2).png']], // default lower case, not Turkish
    [['x/..png', 'x/..png'], ['x/..png', 'x/. (2).png']], // the last dot is the extension's
    [['old.scans/page', 'old.scans/page'], ['old.scans/page', 'old.scans/page (2)']],
    [['README', 'readme'], ['README', 'readme (2)']],
    // a path is never a file in one place and a folder in another
    [['x.png', 'x.png/y.png', 'X.PNG/z.png'], ['x.png', 'x (2).png/y.png', 'X (2).PNG/z.png']],
    [['x.png/y.png', 'x.png'], ['x.png/y.png', 'x (2).png']],
    [['a/b/c.png', 'a/b', 'a/b/d.png'], ['a/b/c.png', 'a/b (2)', 'a/b/d.png']],
    [['a/b/c.png', 'a'], ['a/b/c.png', 'a (2)']], // every folder above a file is taken, not its own alone
    [['a/b', 'a/b/c.png'], ['a/b', 'a/b (2)/c.png']], // a folder below the top meets a file
    [['x', 'x (2)', 'x/y.png'], ['x', 'x (2)', 'x (3)/y.png']],
    // a folder is numbered as a file is, before its last dot, also at its start
    [['.x', '.x/a.png', '.x\\b.png'], ['.x', ' (2).x/a.png', ' (2).x/b.png']],
    [['.png', '.png'], ['.png', ' (2).png']],
    [['Trip/a.png', 'trip/b.png'], ['Trip/a.png', 'trip/b.png']],
  ];
  for (const [names, expected] of cases) {
    await t.test(names.join(' , '), () => {
      const used = new Set();
      assert.deepEqual(names.map((name) => engine.uniquePath(name, used)), expected);
      for (const path of expected) assert.ok(used.has(path.toLowerCase()), path);
    });
  }
});

test('uniquePath gives device names and names ending in a dot or a space a "_" after them, and keeps every other name', async (t) => {
  const cases = [
    // name → path; Windows can make no file or folder under the first ones
    ['CON.png', 'CON_.png'],
    ['con.PNG', 'con_.PNG'],
    ['aux/x.jpg', 'aux_/x.jpg'],
    ['LPT1.webp', 'LPT1_.webp'],
    ['Nul.tar.png', 'Nul_.tar.png'],
    ['com9/PRN.jpg', 'com9_/PRN_.jpg'],
    ['lpt0/a.png', 'lpt0_/a.png'],
    ['COM\u00b9.png', 'COM\u00b9_.png'],
    ['CON .png', 'CON _.png'],
    ['album./a.png', 'album._/a.png'],
    ['album /a.png', 'album _/a.png'],
    ['a . /b.png', 'a . _/b.png'],
    ['CON./a.png', 'CON_._/a.png'],
    // names that only look like them stay as they are
    ['CONSOLE.png', 'CONSOLE.png'],
    ['com10.png', 'com10.png'],
    ['COM.png', 'COM.png'],
    ['auxiliary/x.png', 'auxiliary/x.png'],
    ['xcon.png', 'xcon.png'],
    ['nul_.png', 'nul_.png'],
    [' lead/a.png', ' lead/a.png'],
    ['x/..png', 'x/..png'],
  ];
  for (const [name, expected] of cases) await t.test(name, () => assert.equal(engine.uniquePath(name, new Set()), expected));
  const used = new Set();
  assert.deepEqual(['CON.png', 'con_.png'].map((name) => engine.uniquePath(name, used)), ['CON_.png', 'con_ (2).png']);
});

test('uniquePath counts past paths handed out before', () => {
  const used = new Set(['a.png', 'a (2).png', 'a (3).png']);
  assert.equal(engine.uniquePath('A.PNG', used), 'A (4).PNG');
  assert.ok(used.has('a (4).png'));
});

test('the target type: WebP becomes PNG in print units, and in pixel units where the engine cannot write WebP', async (t) => {
  const cases = [
    // sniffed type, dpi, engine writes WebP → target type
    ['image/webp', 300, true, 'image/png'],
    ['image/webp', 0, true, 'image/webp'],
    ['image/webp', 0, false, 'image/png'],
    ['image/jpeg', 0, false, 'image/jpeg'],
    ['image/png', 0, false, 'image/png'],
    ['image/jpeg', 300, false, 'image/jpeg'],
  ];
  for (const [type, dpi, webp, expected] of cases) {
    await t.test(`${type} at ${dpi} DPI, ${webp ? 'with' : 'without'} a WebP encoder`, () => {
      assert.equal(engine.targetType({ type, dpi }, webp), expected);
    });
  }
});
