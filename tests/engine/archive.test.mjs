// The intake's archive rules as they ship, with the ZIP library as the page
// ships it, on archives written byte by byte: the listing's order and
// paths, the recorded sizes JSZip misreads, names in several encodings, the
// bounded extraction and the entry filter.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { deflateRawSync } from 'node:zlib';
import { loadArchiveRules, bytesOf } from '../support/engine.mjs';
import { zipArchive, zip64Size } from '../support/zip.mjs';
import { crc32 } from '../support/images.mjs';

const rules = loadArchiveRules();
const MB = 1024 * 1024;
const tiny = Buffer.from('tiny image bytes');
const bom = Buffer.from([0xef, 0xbb, 0xbf]);

// The classic end record's fields that a ZIP64 writer may set to all ones,
// each by itself enough to send a reader to the ZIP64 end record.
const zip64Marks = { disk: [4, 2], 'start disk': [6, 2], 'records here': [8, 2], records: [10, 2], size: [12, 4], offset: [16, 4] };

/**
 * The archive's classic end record moved behind a ZIP64 end record and its
 * locator, as a ZIP64 writer leaves it, with the fields named in `marked`
 * set to all ones.
 */
function withZip64End(archive, marked = Object.keys(zip64Marks)) {
  const end = archive.lastIndexOf(Buffer.from([0x50, 0x4b, 0x05, 0x06]));
  const count = archive.readUInt16LE(end + 10);
  const size = archive.readUInt32LE(end + 12);
  const offset = archive.readUInt32LE(end + 16);
  const record = Buffer.alloc(56);
  record.writeUInt32LE(0x06064b50, 0);
  record.writeBigUInt64LE(44n, 4); // the record's size after this field
  record.writeUInt16LE(45, 12);
  record.writeUInt16LE(45, 14);
  record.writeBigUInt64LE(BigInt(count), 24);
  record.writeBigUInt64LE(BigInt(count), 32);
  record.writeBigUInt64LE(BigInt(size), 40);
  record.writeBigUInt64LE(BigInt(offset), 48);
  const locator = Buffer.alloc(20);
  locator.writeUInt32LE(0x07064b50, 0);
  locator.writeBigUInt64LE(BigInt(end), 8);
  locator.writeUInt32LE(1, 16);
  const classic = Buffer.from(archive.subarray(end));
  for (const name of marked) {
    const [at, width] = zip64Marks[name];
    classic.fill(0xff, at, at + width);
  }
  return Buffer.concat([archive.subarray(0, end), record, locator, classic]);
}

/** An Info-ZIP Unicode Path field: the name in UTF-8 for a stored name with this CRC-32. */
function unicodePath(name, storedName) {
  const text = Buffer.from(name, 'utf8');
  const field = Buffer.alloc(9 + text.length);
  field.writeUInt16LE(0x7075, 0);
  field.writeUInt16LE(5 + text.length, 2);
  field[4] = 1;
  field.writeUInt32LE(crc32(Buffer.from(storedName)), 5);
  text.copy(field, 9);
  return field;
}

// Arrays made inside the context compare only after a copy out of it.
const listing = async (bytes) => structuredClone((await rules.openArchive(new Blob([bytes])))
  .map(({ path, folder, size }) => [path, folder, size]));

test('recorded sizes come as written: above 2 GiB, in ZIP64 fields, past prepended bytes and a ZIP64 end record', async (t) => {
  const entries = [
    { name: 'plain.png', data: tiny },
    { name: 'two-gib.png', size: 2 ** 31 },
    { name: 'three-gb.png', size: 3e9 },
    { name: 'four-gib-less-two.png', size: 2 ** 32 - 2 },
    // 4 GiB + 100, whose low 32 bits say 100
    { name: 'zip64.png', size: 0xffffffff, extra: zip64Size(2 ** 32 + 100) },
    { name: 'zip64-honest.png', size: 0xffffffff, extra: zip64Size(16) },
    // two fields: the last one counts
    { name: 'zip64-twice.png', size: 0xffffffff, extra: Buffer.concat([zip64Size(5), zip64Size(7)]) },
    // 0xFFFFFFFF without a field stays what it says
    { name: 'no-field.png', size: 0xffffffff },
    // only a ZIP64 field counts, and only within the extra field: not another field after it,
    // not a field's header with no room for its size, not the entry's comment
    { name: 'zip64-then-path.png', size: 0xffffffff, extra: Buffer.concat([zip64Size(9), unicodePath('u.png', 'zip64-then-path.png')]) },
    { name: 'commented.png', size: 0xffffffff, extra: zip64Size(11), comment: zip64Size(12) },
    { name: 'zip64-header-alone.png', size: 0xffffffff, extra: Buffer.from([1, 0, 0, 0]) },
    // a ZIP64 field counts only when the 32-bit size says so
    { name: 'zip64-unasked.png', data: tiny, extra: zip64Size(99) },
  ];
  const sizes = zipArchive(entries);
  const expected = [16, 2147483648, 3000000000, 4294967294, 4294967396, 16, 7, 4294967295, 9, 11, 4294967295, 16];
  // an archive comment that holds a ZIP64 end record's signature: the locator says where the real one is
  const strayRecord = Buffer.concat([Buffer.from([0x50, 0x4b, 0x06, 0x06]), Buffer.alloc(52)]);
  const stub = Buffer.alloc(1000, 0x4d); // a self-extractor's code in front
  const cases = [
    ['as written', sizes],
    ['behind 1000 prepended bytes', Buffer.concat([stub, sizes])],
    ['with a ZIP64 end record', withZip64End(sizes)],
    ['with a ZIP64 end record, behind prepended bytes', Buffer.concat([stub, withZip64End(sizes)])],
    ...Object.keys(zip64Marks).flatMap((mark) => [
      [`with a ZIP64 end record, named by the ${mark} field alone`, withZip64End(sizes, [mark])],
      [`with a ZIP64 end record, named by the ${mark} field alone, behind prepended bytes`, Buffer.concat([stub, withZip64End(sizes, [mark])])],
    ]),
    ['with a ZIP64 end record and a comment that holds its signature', withZip64End(zipArchive(entries, { comment: strayRecord }))],
  ];
  for (const [name, bytes] of cases) {
    await t.test(name, () => {
      assert.deepEqual([...rules.centralRecords(new Uint8Array(bytes)).map(({ size }) => size)], expected);
    });
  }
});

test('an empty archive, its end record at the first byte, lists nothing; bytes without one are no archive', async () => {
  assert.deepEqual([...rules.centralRecords(new Uint8Array(zipArchive([])))], []);
  assert.deepEqual(await listing(zipArchive([])), []);
  await assert.rejects(rules.openArchive(new Blob([Buffer.alloc(100, 0x4d)])));
});

// A file moved or deleted after it was picked fails its read; the intake
// must hear of it, or it would wait on the archive for ever.
test('an archive that cannot be read fails to open', { timeout: 10000 }, async () => {
  const vanished = { size: 100, arrayBuffer: () => Promise.reject(new Error('the file is gone')) };
  await assert.rejects(rules.openArchive(vanished), /the file is gone/);
});

test('the listing follows the central directory, each path once at its first place, as JSZip normalises it', async (t) => {
  const entries = [
    { name: '10', data: Buffer.from('ten') },
    { name: '9', data: Buffer.from('nine') },
    { name: 'x/a.png', data: Buffer.from('first') },
    { name: 'photos/' },
    { name: 'marked', external: 0x10 },
    { name: 'a/../b.png', data: tiny, method: 8 },
    { name: './c//d.png', data: tiny },
    { name: 'x/./a.png', data: Buffer.from('second and last') },
  ];
  // The central directory lists them in another order than their local records.
  const order = [1, 0, 2, 3, 4, 5, 6, 7];
  const expected = [
    ['9', false, 4],
    ['10', false, 3],
    ['x/a.png', false, 15],
    ['photos/', true, 0],
    ['marked/', true, 0],
    ['b.png', false, 16],
    ['c/d.png', false, 16],
  ];
  for (const [name, bytes] of [['plain', zipArchive(entries, { order })], ['ZIP64 end', withZip64End(zipArchive(entries, { order }))]]) {
    await t.test(name, async () => assert.deepEqual(await listing(bytes), expected));
  }
  const [, , repeated] = await rules.openArchive(new Blob([zipArchive(entries, { order })]));
  assert.equal((await bytesOf(await repeated.extract())).toString(), 'second and last');
});

test('names: flagged ones are UTF-8, an Info-ZIP Unicode Path with the right checksum wins, the rest is strict UTF-8 or GB18030', async (t) => {
  const gbk = Buffer.from([0xc2, 0xc3, 0xd0, 0xd0, 0x2f, 0xd5, 0xd5, 0xc6, 0xac, 0x2e, 0x70, 0x6e, 0x67]); // 旅行/照片.png
  const bytes = zipArchive([
    { name: gbk, data: tiny, flags: 0 },
    { name: '旅行/flagged照片.png', data: tiny }, // the writer flags non-ASCII text names
    { name: Buffer.from('unflagged-照片.png', 'utf8'), data: tiny, flags: 0 },
    // neither UTF-8 nor anything GB18030 has a character for
    { name: Buffer.from([0x61, 0xff, 0x2e, 0x70, 0x6e, 0x67]), data: tiny, flags: 0 },
    // flagged but no UTF-8: D5 starts a sequence that D5 does not continue,
    // and the second D5 one that "." does not, so two replacement marks
    // (JSZip's own reader would give U+0555, the page's decoder GBK 照)
    { name: Buffer.from([0xd5, 0xd5, 0x2e, 0x70, 0x6e, 0x67]), data: tiny, flags: 0x800 },
    // the same in a folder, normalised as JSZip normalises every name
    { name: Buffer.from([0x64, 0x2f, 0x2e, 0x2f, 0xd5, 0xd5, 0x2e, 0x70, 0x6e, 0x67]), data: tiny, flags: 0x800 },
    { name: 'x.png', data: tiny, flags: 0, extra: unicodePath('统一.png', 'x.png') },
    { name: 'y.png', data: tiny, flags: 0, extra: unicodePath('错误.png', 'not y.png') },
    // a leading byte-order mark stays in the name, as JSZip keeps it in a flagged one
    { name: Buffer.concat([bom, Buffer.from('b.png')]), data: tiny, flags: 0x800 },
    { name: Buffer.concat([bom, Buffer.from('c.png')]), data: tiny, flags: 0 },
    { name: Buffer.concat([bom, Buffer.from([0xd5, 0xd5, 0x2e, 0x70, 0x6e, 0x67])]), data: tiny, flags: 0x800 },
  ]);
  const expected = [
    '旅行/照片.png', '旅行/flagged照片.png', 'unflagged-照片.png', 'a\ufffd.png', '\ufffd\ufffd.png', 'd/\ufffd\ufffd.png',
    '统一.png', 'y.png', '\ufeffb.png', '\ufeffc.png', '\ufeff\ufffd\ufffd.png',
  ];
  for (const [name, archive] of [['as written', bytes], ['behind prepended bytes', Buffer.concat([Buffer.alloc(300, 0x4d), bytes])]]) {
    await t.test(name, async () => assert.deepEqual((await listing(archive)).map(([path]) => path), expected));
  }
});

// JSZip's own reader normalises every name it reads; a flagged name that is
// no UTF-8 is read here instead and must come out as JSZip's would.
test('a flagged name that is no UTF-8 is normalised as JSZip normalises any other', async (t) => {
  const broken = Buffer.from([0xd5, 0xd5, 0x2e, 0x70, 0x6e, 0x67]);
  // N stands for the name; a trailing "/" makes a folder
  const forms = ['N', 'd//N', 'd/./N', 'd/../N', 'a/b/../../N', '../N', '/N', '//N', 'd/N/'];
  for (const form of forms) {
    await t.test(form, async () => {
      const [before, after] = form.split('N');
      const data = after ? undefined : tiny;
      const [[plain]] = await listing(zipArchive([{ name: `${before}ok.png${after}`, data }]));
      const [[read]] = await listing(zipArchive([{ name: Buffer.concat([Buffer.from(before), broken, Buffer.from(after)]), data, flags: 0x800 }]));
      assert.equal(read, plain.replace('ok.png', '\ufffd\ufffd.png'));
    });
  }
});

test('the name decoder takes well-formed UTF-8 first and GB18030 for the rest', async (t) => {
  const cases = [
    [Buffer.from('photo.png'), 'photo.png'],
    [Buffer.from('照片.png', 'utf8'), '照片.png'],
    [Buffer.from([0xd5, 0xd5, 0xc6, 0xac, 0x2e, 0x70, 0x6e, 0x67]), '照片.png'],
    // a four-byte GB18030 sequence, beyond GBK: U+00A5
    [Buffer.from([0x81, 0x30, 0x84, 0x36]), '\u00a5'],
    [Buffer.from([0x61, 0xff]), 'a\ufffd'],
    // a byte-order mark is kept in either encoding: GB18030's is 84 31 95 33
    [Buffer.concat([bom, Buffer.from('a')]), '\ufeffa'],
    [Buffer.from([0x84, 0x31, 0x95, 0x33, 0x61, 0xff]), '\ufeffa\ufffd'],
  ];
  for (const [bytes, expected] of cases) {
    await t.test(bytes.toString('hex'), () => assert.equal(rules.decodeFileName(new Uint8Array(bytes)), expected));
  }
});

test('an entry extracts as its recorded size exactly, or fails as soon as it passes it', async () => {
  const data = Buffer.alloc(3 * MB, 0x5a);
  const bytes = zipArchive([
    { name: 'exact.png', data, method: 8 },
    { name: 'stored.png', data: tiny },
    { name: 'longer.png', data, method: 8, size: 1000 },
    { name: 'shorter.png', data: tiny, method: 8, size: tiny.length + 7 },
    { name: 'stored-shorter.png', data: tiny, size: tiny.length - 7 },
    { name: 'not-deflate.png', method: 8, stream: Buffer.alloc(64, 0xff), size: tiny.length },
    { name: 'cut.png', method: 8, stream: deflateRawSync(data).subarray(0, 40), size: data.length },
  ]);
  const outcomes = [];
  for (const entry of await rules.openArchive(new Blob([bytes]))) {
    try {
      const blob = await entry.extract();
      outcomes.push([entry.path, `${blob.size} bytes, type "${blob.type}"`]);
    } catch (error) {
      outcomes.push([entry.path, error.message === 'longer than recorded' ? 'stopped past its size' : 'fails']);
    }
  }
  assert.deepEqual(outcomes, [
    ['exact.png', `${3 * MB} bytes, type ""`],
    ['stored.png', '16 bytes, type ""'],
    ['longer.png', 'stopped past its size'],
    ['shorter.png', 'fails'],
    ['stored-shorter.png', 'stopped past its size'],
    ['not-deflate.png', 'fails'],
    ['cut.png', 'fails'],
  ]);
});

test('the entry filter passes over folders, hidden paths, __MACOSX and Thumbs.db', async (t) => {
  const cases = [
    // path, folder mark, passed over
    ['photos/', true, true],
    ['marked/', true, true],
    ['photos/a.png', false, false],
    ['.DS_Store', false, true],
    ['photos/.cache/a.jpg', false, true],
    ['photos/.hidden.png', false, true],
    ['__MACOSX/photos/._a.png', false, true],
    ['deep/__macosx/b.png', false, true],
    ['__MACOSX', false, false],
    ['photos/thumbs.db', false, true],
    ['THUMBS.DB', false, true],
    ['photos/Thumbs_db', false, false],
    ['Thumbs.db/a.png', false, false],
    ['a..b/c.png', false, false],
  ];
  for (const [path, folder, expected] of cases) await t.test(path, () => assert.equal(rules.passedOver({ path, folder }), expected));
});

test('an archive is a name ending in .zip in any letter case', async (t) => {
  const cases = [['pack.zip', true], ['pack.ZIP', true], ['pack.Zip', true], ['pack.zip.jpg', false], ['zip', false], ['pack.zipx', false]];
  for (const [name, expected] of cases) await t.test(name, () => assert.equal(rules.isArchiveName(name), expected));
});

// openArchive pairs JSZip's entries with the sizes it reads itself by
// wrapping file() while the archive loads; this is the behaviour it needs.
test('JSZip as shipped loads an archive through file(): one call per central record, in order, and lookups by name alone', async () => {
  const bytes = zipArchive([
    { name: 'b.png', data: tiny },
    { name: 'dir/' },
    { name: 'marked', external: 0x10 },
    { name: 'a/../c.png', data: tiny },
    { name: 'b.png', data: Buffer.from('again') },
  ]);
  const zip = new rules.JSZip();
  const calls = [];
  const file = zip.file;
  zip.file = function (name, ...rest) {
    const result = file.call(this, name, ...rest);
    calls.push([name, rest.length, rest.length ? Object.keys(zip.files).includes(name) || `${name}/` : null]);
    return result;
  };
  await zip.loadAsync(new Uint8Array(bytes), { decodeFileName: rules.decodeFileName });
  assert.deepEqual(calls, [
    ['b.png', 2, true],
    ['b.png', 0, null],
    ['dir/', 2, true],
    ['marked', 2, 'marked/'],
    ['c.png', 2, true],
    ['c.png', 0, null],
    ['b.png', 2, true],
    ['b.png', 0, null],
  ]);
});
