// Archives through the intake, most of them hostile: the entry filter,
// archive-wide refusals (damage, encryption, unknown methods), names in GBK
// and UTF-8 and names that attack, recorded sizes that lie or are huge,
// bombs, overlapping entries and thousands of entries. Each must end in
// its lines, with the renderer's memory bounded, names shown as text and
// only safe relative paths in the download. The archives are written by
// the test with the lying writer (tests/support/zip.mjs).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { deflateRawSync } from 'node:zlib';
import { launch } from '../support/chromium.mjs';
import {
  openPage, closePage, withPage, intake, exportOnce, failureLines, readErrors, responsive, fillSettings, details,
} from '../support/page.mjs';
import { rendererMemory, peakRss } from '../support/resources.mjs';
import { file, zipFile, padded, MB } from '../support/files.mjs';
import { makePng } from '../support/images.mjs';
import { zipArchive, zeroBomb, overlapBomb, zip64Size } from '../support/zip.mjs';
import { unsafePath } from '../support/downloads.mjs';
import { zipNames, unzipList } from '../support/tools.mjs';
import { corpusFile, tinyPng } from '../support/corpus.mjs';
import { reasons, closing } from '../support/texts.mjs';

const tiny = makePng({ width: 4, height: 4 });

/** A small archive that once showed a fault, kept in fixtures/ and read as a picked file. */
const fixture = (name) => file(name, readFileSync(join(import.meta.dirname, 'fixtures', name)), 'application/zip');

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const intakeOnce = (files) => withPage(browser, (handle) => intake(handle, files, { timeout: 120000 }));

/**
 * Runs one intake on a fresh page while sampling the renderer's resident
 * set, and asserts that it stayed within `bound` bytes above where it
 * started and that the heap came back within 64 MB.
 */
async function boundedIntake(t, files, bound) {
  const handle = await openPage(browser);
  try {
    const start = await rendererMemory(handle, browser);
    const { result: state, peak } = await peakRss(browser, intake(handle, files, { timeout: 180000 }));
    const end = await rendererMemory(handle, browser);
    t.diagnostic(`renderer resident ${start.rss} before, ${peak} at most during, ${end.rss} after; heap ${start.heap} → ${end.heap}`);
    assert.ok(!handle.crashed && await responsive(handle.page));
    assert.ok(peak - start.rss < bound, `resident set peaked ${peak - start.rss} bytes above the start`);
    assert.ok(end.heap - start.heap < 64 * MB, `heap grew by ${end.heap - start.heap}`);
    assert.deepEqual(handle.pageErrors, []);
    return state;
  } finally {
    await closePage(handle);
  }
}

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
  ]),
  // What `zip -r` writes: folder records and an empty file beside the image. It was
  // once refused whole: entries were paired with their recorded sizes through an
  // object that the archive library replaces for folder and empty entries.
  fixture('folders-and-empty-entry.zip')]);
  assert.deepEqual(state.rows, ['photos/a.png', 'dir/sub/x.png', 'b.png', 'c/d.png', 'photos/sub/a.png']);
  assert.deepEqual(failureLines(state.errors), [
    `photos/Thumbs_db · ${reasons.format}`,
    `empty.jpg · ${reasons.format}`,
    `readme.txt · ${reasons.format}`,
    `10 · ${reasons.format}`,
    `9 · ${reasons.format}`,
    `photos/empty.png · ${reasons.format}`,
  ]);
  assert.ok(state.errors.endsWith(closing(6)));
});

test('an archive that cannot be opened, is encrypted or uses an unknown method, or lets nothing through, gets one line under its own name', async () => {
  const good = zipArchive([{ name: 'in/ok.png', data: tiny }]);
  // Each refused whole, although its first entry is a fine image.
  const odd = (name, lie) => zipFile(name, [{ name: 'fine.png', data: tinyPng }, { name: 'odd.png', data: tinyPng, ...lie }]);
  const cases = [
    // the input, the line it must give
    [zipFile('only-hidden.zip', [
      { name: 'folder/' }, { name: '.git/config', data: Uint8Array.of(1) }, { name: '__MACOSX/._x.png', data: tiny },
    ]), `only-hidden.zip · ${reasons.format}`],
    [zipFile('only-text.zip', [{ name: 'readme.txt', data: Uint8Array.of(1) }]), `readme.txt · ${reasons.format}`],
    [file('truncated.zip', good.subarray(0, good.length - 10)), `truncated.zip · ${reasons.read}`],
    [file('text.zip', 'this is no archive'), `text.zip · ${reasons.read}`],
    [odd('encrypted.zip', { flags: 0x1 }), `encrypted.zip · ${reasons.read}`],
    [zipFile('locked.zip', [{ name: 'secret.png', data: tiny, flags: 0x1 }]), `locked.zip · ${reasons.read}`],
    [odd('strong-encryption.zip', { flags: 0x41 }), `strong-encryption.zip · ${reasons.read}`],
    [odd('implode.zip', { method: 6 }), `implode.zip · ${reasons.read}`],
    [odd('bzip2.zip', { method: 12 }), `bzip2.zip · ${reasons.read}`],
    [odd('lzma.zip', { method: 14 }), `lzma.zip · ${reasons.read}`],
    [zipFile('lzma-alone.zip', [{ name: 'packed.png', data: tiny, method: 14 }]), `lzma-alone.zip · ${reasons.read}`],
    [odd('aes.zip', { method: 99 }), `aes.zip · ${reasons.read}`],
    [zipFile('empty.zip', []), `empty.zip · ${reasons.format}`],
  ];
  const state = await intakeOnce([...cases.map(([input]) => input), file('good.zip', good)]);
  assert.deepEqual(state.rows, ['in/ok.png']);
  assert.deepEqual(failureLines(state.errors).slice(0, 8), cases.slice(0, 8).map(([, line]) => line));
  assert.equal(readErrors(state.errors).skipped, cases.length);
  // Past eight lines failures are only counted, so the rest gets an intake of its own.
  const rest = await intakeOnce(cases.slice(8).map(([input]) => input));
  assert.deepEqual(failureLines(rest.errors), cases.slice(8).map(([, line]) => line));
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
  ])]);
  assert.deepEqual(state.rows, ['旅行/照片.png', '旅行/flagged照片.png', 'unflagged-照片.png', 'a\ufffd.png']);
});

// The archive library's own UTF-8 reader would show "Օ.png": it takes a
// lead byte's low six bits as a continuation without checking them.
test('a flagged name that is no UTF-8 is read as UTF-8 all the same, each broken sequence a replacement mark', async () => {
  // GBK 照 followed by ".png": D5 starts a two-byte sequence that D5 does not
  // continue, and the second D5 one that "." does not, so UTF-8 gives two
  // replacement marks where GBK would give 照.
  const state = await intakeOnce([zipFile('flagged.zip', [
    { name: Buffer.from([0xd5, 0xd5, 0x2e, 0x70, 0x6e, 0x67]), data: tiny, flags: 0x800 },
  ])]);
  assert.deepEqual(state.rows, ['\ufffd\ufffd.png']);
});

test('a line break inside a name leaves its failure on one line', async () => {
  const state = await intakeOnce([zipFile('breaks.zip', [
    { name: 'two\nlines.txt', data: Uint8Array.of(1) },
    { name: 'cr\r\nlf.txt', data: Uint8Array.of(1) },
    { name: 'separator\u2028here.txt', data: Uint8Array.of(1) },
  ]),
  // the fuzzer's find: the failure of a name with a line break took two lines
  fixture('line-break-in-name.zip')]);
  assert.deepEqual(failureLines(state.errors), [
    `two lines.txt · ${reasons.format}`,
    `cr lf.txt · ${reasons.format}`,
    `separator here.txt · ${reasons.format}`,
    `two lines.txt · ${reasons.format}`,
    `one-line.txt · ${reasons.format}`,
  ]);
  assert.ok(state.errors.endsWith(closing(5)));
});

test('an entry that inflates past its recorded size, falls short of it or does not inflate fails alone, with memory bounded', async (t) => {
  const state = await boundedIntake(t, [zipFile('lying.zip', [
    // gigabytes of zeros from a few MB of deflate, recorded as 1000 bytes:
    // inflated whole before the comparison, they would take the page down
    { name: 'lie/four-gib.png', method: 8, stream: zeroBomb(4096), size: 1000 },
    { name: 'lie/two-gib.png', method: 8, stream: zeroBomb(2048), size: 1000, crc: 0 },
    // a real image recorded a few bytes longer and shorter than it is
    { name: 'lie/longer.png', data: tiny, method: 8, size: tiny.length + 7 },
    { name: 'lie/shorter.png', data: tiny, method: 8, size: tiny.length - 7 },
    // stored bytes longer and shorter than their record says
    { name: 'lie/stored-shorter.png', data: tiny, size: tiny.length - 7 },
    { name: 'lie/stored-much-shorter.png', data: tinyPng, size: 10 },
    { name: 'lie/stored-longer.png', data: tinyPng, size: 40 * MB },
    { name: 'lie/ok.png', data: tiny, method: 8 },
  ])], 512 * MB);
  assert.deepEqual(state.rows, ['lie/ok.png']);
  assert.deepEqual(failureLines(state.errors), [
    `lie/four-gib.png · ${reasons.read}`,
    `lie/two-gib.png · ${reasons.read}`,
    `lie/longer.png · ${reasons.read}`,
    `lie/shorter.png · ${reasons.read}`,
    `lie/stored-shorter.png · ${reasons.read}`,
    `lie/stored-much-shorter.png · ${reasons.read}`,
    `lie/stored-longer.png · ${reasons.read}`,
  ]);

  // a deflate stream cut short, and one that is no deflate at all
  const broken = await intakeOnce([zipFile('streams.zip', [
    { name: 'bad/cut.png', method: 8, stream: deflateRawSync(tiny).subarray(0, 20), size: tiny.length },
    { name: 'bad/garbage.png', method: 8, stream: Buffer.alloc(64, 0xff), size: tiny.length },
    { name: 'bad/after.png', data: tiny, method: 8 },
  ])]);
  assert.deepEqual(broken.rows, ['bad/after.png']);
  assert.deepEqual(failureLines(broken.errors), [`bad/cut.png · ${reasons.read}`, `bad/garbage.png · ${reasons.read}`]);
});

test('recorded sizes of 2 GiB and more, and ZIP64 sizes, are refused before anything is inflated', async () => {
  const bomb = deflateRawSync(Buffer.alloc(8 * MB)); // would fail by its length if it were inflated
  const state = await intakeOnce([zipFile('sizes.zip', [
    { name: 'big/two-gib.png', method: 8, stream: bomb, size: 2 ** 31 },
    // about 3 GB: negative to a reader that takes the field as signed
    { name: 'big/three-gb.png', method: 8, stream: bomb, size: 3e9 },
    { name: 'big/three-gb-stored.png', data: tinyPng, size: 3e9 },
    { name: 'big/four-gib-less-two.png', method: 8, stream: bomb, size: 2 ** 32 - 2 },
    // 4 GiB + 100: its low 32 bits say 100 bytes
    { name: 'big/zip64.png', method: 8, stream: bomb, size: 0xffffffff, extra: zip64Size(2 ** 32 + 100) },
    // 4 GiB + 145: its low 32 bits are the true size of the stored image
    { name: 'big/zip64-true-low-bits.png', data: tinyPng, size: 0xffffffff, extra: zip64Size(2 ** 32 + tinyPng.length) },
    // exactly 4 GiB: its low 32 bits say empty
    { name: 'big/zip64-empty.png', method: 8, stream: bomb, size: 0xffffffff, extra: zip64Size(2 ** 32) },
    { name: 'big/zip64-honest.png', data: tiny, size: 0xffffffff, extra: zip64Size(tiny.length) },
    { name: 'big/fine.png', data: tiny },
  ])]);
  assert.deepEqual(state.rows, ['big/zip64-honest.png', 'big/fine.png']);
  assert.deepEqual(failureLines(state.errors), [
    `big/two-gib.png · ${reasons.size}`,
    `big/three-gb.png · ${reasons.size}`,
    `big/three-gb-stored.png · ${reasons.size}`,
    `big/four-gib-less-two.png · ${reasons.size}`,
    `big/zip64.png · ${reasons.size}`,
    `big/zip64-true-low-bits.png · ${reasons.size}`,
    `big/zip64-empty.png · ${reasons.size}`,
  ]);
});

test('bombs within the limits and overlapping entries each give their own lines, with memory bounded', async (t) => {
  const shared = padded(tinyPng, 20 * MB);
  const quotedNames = Array.from({ length: 30 }, (_, i) => `quoted/${String(i).padStart(2, '0')}.png`);
  const state = await boundedIntake(t, [
    // 50 MB of image from 50 kB: within the limits, taken; one byte more is not
    zipFile('bomb.zip', [
      { name: 'bomb/exact.png', data: padded(tinyPng, 50 * MB), method: 8 },
      { name: 'bomb/over.png', data: padded(tinyPng, 50 * MB + 1), method: 8 },
    ]),
    // twenty directory records pointing at one 20 MB stream; the reader
    // names an entry from its local record, so they are one path, listed once
    zipFile('overlap.zip', Array.from({ length: 20 }, (_, i) => ({
      name: `overlap/${i + 1}.png`, data: shared, method: 8, sameAs: i ? 0 : undefined,
    }))),
    // thirty names whose data overlap: each runs through the headers after it
    // into one kernel, so 20 kB inflate to 600 MB in all; only the last
    // entry starts with the image, the others with a quoted header
    file('quoted.zip', overlapBomb(quotedNames, shared), 'application/zip'),
  ], 512 * MB); // 50 MB taken at a time: one entry's bytes in flight, not the archive's claims
  assert.deepEqual(state.rows, ['bomb/exact.png', 'overlap/1.png', quotedNames.at(-1)]);
  assert.deepEqual(failureLines(state.errors).slice(0, 2), [
    `bomb/over.png · ${reasons.size}`,
    `${quotedNames[0]} · ${reasons.format}`,
  ]);
  assert.equal(readErrors(state.errors).skipped, 1 + quotedNames.length - 1);
});

test('the corpus zip bombs and a nested one are refused entry by entry without inflating them', async () => {
  // nine archives of archives, as a recursive bomb nests them; none has an image name
  const inner = zipArchive([{ name: 'inner.zip', data: zipArchive([{ name: 'zeros.bin', method: 8, data: Buffer.alloc(MB) }]), method: 8 }]);
  const nested = zipArchive(Array.from({ length: 9 }, (_, i) => ({ name: `layer${i}.zip`, data: inner, method: 8 })));
  const handle = await openPage(browser);
  try {
    const state = await intake(handle, [
      // one 10 GB entry, its size recorded as 1.9 GB
      file('recext__10GB.zip', corpusFile('zip-bomb/recext__10GB.zip'), 'application/zip'),
      // 250 overlapping entries declaring 5.46 GB
      file('recext__zbsm.zip', corpusFile('zip-bomb/recext__zbsm.zip'), 'application/zip'),
      file('nested.zip', nested, 'application/zip'),
    ], { timeout: 120000 });
    assert.deepEqual(state.rows, []);
    assert.equal(readErrors(state.errors).skipped, 1 + 250 + 9);
    assert.ok(await responsive(handle.page));
  } finally {
    await closePage(handle);
  }
});

test('thousands of tiny entries are all counted, within the eight lines', async () => {
  const entries = Array.from({ length: 3000 }, (_, i) => ({ name: `many/${String(i).padStart(4, '0')}.txt`, data: Uint8Array.of(i & 0xff) }));
  const state = await intakeOnce([zipFile('many.zip', entries)]);
  const errors = readErrors(state.errors);
  assert.deepEqual({ lines: errors.lines, skipped: errors.skipped }, { lines: 8, skipped: 3000 });
  assert.equal(failureLines(state.errors)[0], `many/0000.txt · ${reasons.format}`);
  assert.deepEqual(state.rows, []);
});

const hostileNames = [
  // entry name                                  shown in the list              saved in the download
  ['../../evil.png',                             'evil.png',                    'evil.png'],
  ['/abs/root.png',                              '/abs/root.png',               'abs/root.png'],
  ['C:\\Windows\\drive.png',                     'C:\\Windows\\drive.png',      'C_/Windows/drive.png'],
  ['D:/drive.png',                               'D:/drive.png',                'D_/drive.png'],
  ['a\\..\\..\\back.png',                        'a\\..\\..\\back.png',         'a/back.png'],
  ['ctl\u0001\u001b[31m.png',                    'ctl\u0001\u001b[31m.png',     'ctl__[31m.png'],
  ['line\nbreak.png',                            'line\nbreak.png',             'line_break.png'],
  ['<img src=x onerror=window.__pwned=1>.png',   '<img src=x onerror=window.__pwned=1>.png', '_img src=x onerror=window.__pwned=1_.png'],
  ['<svg onload=window.__pwned=2>/in.png',       '<svg onload=window.__pwned=2>/in.png',     '_svg onload=window.__pwned=2_/in.png'],
  ['q"uote|pipe?star*.png',                      'q"uote|pipe?star*.png',       'q_uote_pipe_star_.png'],
];

test('dangerous names are shown as text and saved only as safe relative paths', async (t) => {
  await withPage(browser, async (handle) => {
    const { page } = handle;
    await fillSettings(page, { units: 'pixels', a: 32 }); // unchanged size: the outputs are the entries' own bytes
    const svgsBefore = await page.evaluate(() => document.querySelectorAll('svg').length);
    const state = await intake(handle, [
      zipFile('names.zip', [
        ...hostileNames.map(([name]) => ({ name, data: tinyPng })),
        { name: '<img src=x onerror=window.__pwned=3>.txt', data: tinyPng },
      ]),
      file('<img src=x onerror=window.__pwned=4>.png', Uint8Array.of(1, 2, 3), 'image/png'),
    ]);
    assert.deepEqual(state.rows, hostileNames.map(([, shown]) => shown));
    assert.deepEqual(failureLines(state.errors).filter((l) => l.includes('__pwned')), [
      `<img src=x onerror=window.__pwned=3>.txt · ${reasons.format}`,
      `<img src=x onerror=window.__pwned=4>.png · ${reasons.format}`,
    ]);
    const dom = await page.evaluate(() => ({
      pwned: window.__pwned,
      images: [...document.querySelectorAll('img')].map((img) => ({ inList: Boolean(img.closest('#list')), src: img.getAttribute('src').slice(0, 15) })),
      svgs: document.querySelectorAll('svg').length,
      // Each line is an element of the area's own; nothing inside a line.
      errorElements: [...document.getElementById('errors').querySelectorAll('*')]
        .filter((e) => !(e.tagName === 'DIV' && e.parentElement.id === 'errors')).map((e) => e.tagName),
    }));
    assert.equal(dom.pwned, undefined);
    assert.equal(dom.svgs, svgsBefore);
    assert.deepEqual(dom.errorElements, []);
    assert.equal(dom.images.length, hostileNames.length);
    assert.ok(dom.images.every((img) => img.inList && img.src.startsWith('data:image/png')));

    const { download } = await exportOnce(handle);
    assert.ok(download, 'the export downloads an archive');
    t.diagnostic(unzipList(download.path));
    assert.deepEqual(zipNames(download.path).filter((n) => !n.endsWith('/')), hostileNames.map(([, , name]) => name));
    for (const name of zipNames(download.path)) assert.ok(!unsafePath(name), name);
  });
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
    assert.match((await details(handle.page))[0], /^20 × 10 → /);
  });
});
