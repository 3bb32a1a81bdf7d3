// Archives through the intake: the entry filter, paths as the reader
// normalises them, names in GBK and UTF-8, damaged and foreign files, and
// recorded sizes that lie, are negative to a signed reader, or come in ZIP64.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { deflateRawSync } from 'node:zlib';
import {
  launch, withPage, intake, failureLines, zipArchive, zeroBomb, makePng, file, reason, closing, MB,
} from '../support/controller.mjs';

const tiny = makePng({ width: 4, height: 4 });
const zipFile = (name, entries, options) => file(name, zipArchive(entries, options), 'application/zip');

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const intakeOnce = (files) => withPage(browser, (handle) => intake(handle, files, { timeout: 120000 }));

test('the entry filter passes over folders, hidden paths, __MACOSX and Thumbs.db, silently; the rest keeps directory order', async () => {
  const state = await intakeOnce([zipFile('mixed.zip', [
    { name: 'photos/' },
    { name: 'marked', external: 0x10 },
    { name: 'photos/a.png', data: tiny, method: 8 },
    { name: '.DS_Store', data: Uint8Array.of(1) },
    { name: 'photos/.cache/a.jpg', data: tiny },
    { name: 'photos/.hidden.png', data: tiny },
    { name: '__MACOSX/photos/._a.png', data: tiny },
    { name: 'deep/__macosx/b.png', data: tiny },
    { name: 'photos/thumbs.db', data: Uint8Array.of(1) },
    { name: 'THUMBS.DB', data: Uint8Array.of(1) },
    { name: 'photos/Thumbs_db', data: Uint8Array.of(1) },
    { name: 'dir/sub/x.png', data: tiny },
    { name: 'a/../b.png', data: tiny },
    { name: './c//d.png', data: tiny },
    { name: 'empty.jpg' },
    { name: 'readme.txt', data: Uint8Array.of(1) },
    { name: '10', data: Uint8Array.of(1) },
    { name: '9', data: Uint8Array.of(1) },
  ])]);
  assert.deepEqual(state.rows, ['photos/a.png', 'dir/sub/x.png', 'b.png', 'c/d.png']);
  assert.deepEqual(failureLines(state.errors), [
    `photos/Thumbs_db · ${reason.format}`,
    `empty.jpg · ${reason.format}`,
    `readme.txt · ${reason.format}`,
    `10 · ${reason.format}`,
    `9 · ${reason.format}`,
  ]);
  assert.ok(state.errors.endsWith(closing(5)));
});

test('archive-wide outcomes each give one line under the archive name', async () => {
  const good = zipArchive([{ name: 'in/ok.png', data: tiny }]);
  const state = await intakeOnce([
    zipFile('only-hidden.zip', [
      { name: 'folder/' }, { name: '.git/config', data: Uint8Array.of(1) }, { name: '__MACOSX/._x.png', data: tiny },
    ]),
    zipFile('only-text.zip', [{ name: 'readme.txt', data: Uint8Array.of(1) }]),
    file('truncated.zip', good.subarray(0, good.length - 10)),
    file('text.zip', 'this is no archive'),
    zipFile('locked.zip', [{ name: 'secret.png', data: tiny, flags: 0x1 }]),
    zipFile('lzma.zip', [{ name: 'packed.png', data: tiny, method: 14 }]),
    zipFile('empty.zip', []),
    file('good.zip', good),
  ]);
  assert.deepEqual(state.rows, ['in/ok.png']);
  assert.deepEqual(failureLines(state.errors), [
    `only-hidden.zip · ${reason.format}`,
    `readme.txt · ${reason.format}`,
    `truncated.zip · ${reason.read}`,
    `text.zip · ${reason.read}`,
    `locked.zip · ${reason.read}`,
    `lzma.zip · ${reason.read}`,
    `empty.zip · ${reason.format}`,
  ]);
});

test('names: GBK without the UTF-8 flag reads as Chinese; flagged names are UTF-8; the rest shows replacement marks', async () => {
  const gbk = (text) => Buffer.from(new Uint8Array([...text].flatMap((c) => ({
    照: [0xd5, 0xd5], 片: [0xc6, 0xac], 旅: [0xc2, 0xc3], 行: [0xd0, 0xd0],
  })[c] ?? [c.charCodeAt(0)])));
  const state = await intakeOnce([zipFile('names.zip', [
    { name: gbk('旅行/照片.png'), data: tiny, flags: 0 },
    { name: '旅行/flagged照片.png', data: tiny }, // the writer flags non-ASCII text names as UTF-8
    { name: Buffer.from('unflagged-照片.png', 'utf8'), data: tiny, flags: 0 },
    // GB18030 has no character for 0xFF, and this is no UTF-8 either
    { name: Buffer.from([0x61, 0xff, 0x2e, 0x70, 0x6e, 0x67]), data: tiny, flags: 0 },
    // flagged as UTF-8, so read as UTF-8 although the page's decoder would take these bytes as GBK
    { name: Buffer.from([0xd5, 0xd5, 0x2e, 0x70, 0x6e, 0x67]), data: tiny, flags: 0x800 },
  ])]);
  assert.equal(state.rows[0], '旅行/照片.png');
  assert.equal(state.rows[1], '旅行/flagged照片.png');
  assert.equal(state.rows[2], 'unflagged-照片.png');
  assert.equal(state.rows[3], 'a\ufffd.png');
  assert.notEqual(state.rows[4], '照.png');
  assert.equal(state.rows.length, 5);
});

test('a line break inside a name leaves its failure on one line', async () => {
  const state = await intakeOnce([zipFile('breaks.zip', [
    { name: 'two\nlines.txt', data: Uint8Array.of(1) },
    { name: 'cr\r\nlf.txt', data: Uint8Array.of(1) },
    { name: 'separator\u2028here.txt', data: Uint8Array.of(1) },
  ])]);
  assert.deepEqual(failureLines(state.errors), [
    `two lines.txt · ${reason.format}`,
    `cr lf.txt · ${reason.format}`,
    `separator here.txt · ${reason.format}`,
  ]);
  assert.ok(state.errors.endsWith(closing(3)));
});

test('an entry that inflates past its recorded size, falls short of it or does not inflate fails alone; past it, at once', async () => {
  const honest = { name: 'ok/after.png', data: tiny, method: 8 };
  const state = await intakeOnce([zipFile('lying.zip', [
    // 4 GiB of zeros from about 4 MB of deflate, recorded as 1000 bytes: inflated
    // whole before the comparison, it would take the page down
    { name: 'ok/bomb.png', method: 8, stream: zeroBomb(4096), size: 1000 },
    // a real image recorded a few bytes longer and shorter than it is
    { name: 'ok/longer.png', data: tiny, method: 8, size: tiny.length + 7 },
    { name: 'ok/shorter.png', data: tiny, method: 8, size: tiny.length - 7 },
    { name: 'ok/stored-shorter.png', data: tiny, size: tiny.length - 7 },
    // a deflate stream cut short, and one that is no deflate at all
    { name: 'ok/cut.png', method: 8, stream: deflateRawSync(tiny).subarray(0, 20), size: tiny.length },
    { name: 'ok/garbage.png', method: 8, stream: Buffer.alloc(64, 0xff), size: tiny.length },
    honest,
  ])]);
  assert.deepEqual(state.rows, ['ok/after.png']);
  assert.deepEqual(failureLines(state.errors), [
    `ok/bomb.png · ${reason.read}`,
    `ok/longer.png · ${reason.read}`,
    `ok/shorter.png · ${reason.read}`,
    `ok/stored-shorter.png · ${reason.read}`,
    `ok/cut.png · ${reason.read}`,
    `ok/garbage.png · ${reason.read}`,
  ]);
});

test('recorded sizes of 2 GiB and more, and ZIP64 sizes, are refused before anything is inflated', async () => {
  // A ZIP64 extended-information field holding only the 64-bit uncompressed size.
  const zip64 = (size) => {
    const field = Buffer.alloc(12);
    field.writeUInt16LE(0x0001, 0);
    field.writeUInt16LE(8, 2);
    field.writeBigUInt64LE(BigInt(size), 4);
    return field;
  };
  const bomb = deflateRawSync(Buffer.alloc(8 * MB)); // would fail by its length if it were inflated
  const state = await intakeOnce([zipFile('sizes.zip', [
    { name: 'big/two-gib.png', method: 8, stream: bomb, size: 2 ** 31 },
    { name: 'big/three-gb.png', method: 8, stream: bomb, size: 3e9 },
    { name: 'big/four-gib-less-two.png', method: 8, stream: bomb, size: 2 ** 32 - 2 },
    // 4 GiB + 100: its low 32 bits say 100 bytes
    { name: 'big/zip64.png', method: 8, stream: bomb, size: 0xffffffff, extra: zip64(2 ** 32 + 100) },
    // exactly 4 GiB: its low 32 bits say empty
    { name: 'big/zip64-empty.png', method: 8, stream: bomb, size: 0xffffffff, extra: zip64(2 ** 32) },
    { name: 'big/zip64-honest.png', data: tiny, size: 0xffffffff, extra: zip64(tiny.length) },
    { name: 'big/fine.png', data: tiny },
  ])]);
  assert.deepEqual(state.rows, ['big/zip64-honest.png', 'big/fine.png']);
  assert.deepEqual(failureLines(state.errors), [
    `big/two-gib.png · ${reason.size}`,
    `big/three-gb.png · ${reason.size}`,
    `big/four-gib-less-two.png · ${reason.size}`,
    `big/zip64.png · ${reason.size}`,
    `big/zip64-empty.png · ${reason.size}`,
  ]);
});

test('a repeated path is listed once, at its first place, with the later contents', async () => {
  const wide = makePng({ width: 20, height: 10 });
  await withPage(browser, async (handle) => {
    const state = await intake(handle, [zipFile('twice.zip', [
      { name: 'x/a.png', data: tiny },
      { name: 'x/b.png', data: tiny },
      { name: 'x/./a.png', data: wide },
    ])]);
    assert.deepEqual(state.rows, ['x/a.png', 'x/b.png']);
    const lines = await handle.page.$$eval('#list small', (rows) => rows.map((row) => row.textContent));
    assert.match(lines[0], /^20 × 10 → /);
  });
});
