// Hostile archives: lying sizes, bombs within the limits, entries sharing
// one compressed stream, thousands of entries, dangerous names, encryption
// and unknown methods. Each must end in its line, with memory bounded,
// names shown as text, and only safe relative paths in the download.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { zipArchive, zeroBomb, overlapBomb } from '../../fuzz/zip.mjs';
import { concat } from '../../fuzz/formats.mjs';
import { corpus } from '../../fuzz/seeds.mjs';
import {
  launch, openPage, failureLines, closePage, intake, exportOnce, readErrors, responsive, rendererMemory, peakRss,
  settle, tinyPng, zipNames, unzipList, file, reasons,
} from './support.mjs';

const MB = 1024 * 1024;
let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const zipFile = (name, entries, options, bytes = zipArchive(entries, options)) => file(name, bytes, 'application/zip');
/** A ZIP64 extended-information field holding only the uncompressed size. */
function zip64Size(size) {
  const field = Buffer.alloc(12);
  field.writeUInt16LE(0x0001, 0);
  field.writeUInt16LE(8, 2);
  field.writeBigUInt64LE(BigInt(size), 4);
  return field;
}
/** A valid tiny PNG followed by zeros, which the decoder never reads: an image of exactly `size` bytes. */
const paddedPng = (size) => concat([tinyPng, new Uint8Array(size - tinyPng.length)]);

test('an entry whose recorded size lies about gigabytes of output fails alone, with memory bounded', async (t) => {
  const handle = await openPage(browser);
  try {
    const start = await rendererMemory(handle, browser);
    const { result: state, peak } = await peakRss(browser, intake(handle, [
      zipFile('lie.zip', [
        // 2 GiB of zeros from 2 MB of deflate, recorded as 1000 bytes
        { name: 'lie/small.png', method: 8, stream: zeroBomb(2048), size: 1000, crc: 0 },
        // stored bytes longer and shorter than their record says
        { name: 'lie/stored-longer.png', data: tinyPng, size: 10 },
        { name: 'lie/stored-shorter.png', data: tinyPng, size: 40 * MB },
        { name: 'lie/ok.png', data: tinyPng },
      ]),
    ], { timeout: 120000 }));
    const end = await rendererMemory(handle, browser);
    t.diagnostic(`renderer resident ${start.rss} before, ${peak} at most during, ${end.rss} after; heap ${start.heap} → ${end.heap}`);
    assert.ok(!handle.crashed && await responsive(handle.page));
    assert.deepEqual(state.rows, ['lie/ok.png']);
    assert.deepEqual(failureLines(state.errors), [
      `lie/small.png · ${reasons.read}`,
      `lie/stored-longer.png · ${reasons.read}`,
      `lie/stored-shorter.png · ${reasons.read}`,
    ]);
    // Extraction must stop once it passes the recorded size, not inflate the lot.
    assert.ok(peak - start.rss < 512 * MB, `resident set peaked ${peak - start.rss} bytes above the start`);
    assert.ok(end.heap - start.heap < 64 * MB, `heap grew by ${end.heap - start.heap}`);
  } finally {
    await closePage(handle);
  }
});

test('lying, bombing and overlapping archives each give their own lines and keep memory bounded', async (t) => {
  const handle = await openPage(browser);
  try {
    const start = await rendererMemory(handle, browser);
    const shared = paddedPng(20 * MB);
    const quotedNames = Array.from({ length: 30 }, (_, i) => `quoted/${String(i).padStart(2, '0')}.png`);
    const { result: state, peak } = await peakRss(browser, intake(handle, [
      // recorded as about 3 GB (negative to a signed reader), and as 4 GiB + 145
      // in a ZIP64 field whose low 32 bits are the true 145: both refused by
      // their size before anything is inflated
      zipFile('huge.zip', [
        { name: 'huge/claims.png', data: tinyPng, size: 3e9 },
        { name: 'huge/zip64.png', data: tinyPng, size: 0xffffffff, extra: zip64Size(2 ** 32 + tinyPng.length) },
      ]),
      // 50 MB of image from 50 kB: within the limits, taken; one byte more is not
      zipFile('bomb.zip', [
        { name: 'bomb/exact.png', data: paddedPng(50 * MB), method: 8 },
        { name: 'bomb/over.png', data: paddedPng(50 * MB + 1), method: 8 },
      ]),
      // twenty directory records pointing at one 20 MB stream; the reader
      // names an entry from its local record, so they are one path, listed once
      zipFile('overlap.zip', Array.from({ length: 20 }, (_, i) => ({
        name: `overlap/${i + 1}.png`, data: shared, method: 8, sameAs: i ? 0 : undefined,
      }))),
      // thirty names whose data overlap: each runs through the headers after it
      // into one kernel, so 20 kB inflate to 600 MB in all; only the last
      // entry starts with the image, the others with a quoted header
      zipFile('quoted.zip', [], undefined, overlapBomb(quotedNames, shared)),
    ], { timeout: 180000 }));
    const end = await rendererMemory(handle, browser);
    t.diagnostic(`renderer resident ${start.rss} before, ${peak} at most during, ${end.rss} after; heap ${start.heap} → ${end.heap}`);
    assert.deepEqual(state.rows, ['bomb/exact.png', 'overlap/1.png', quotedNames.at(-1)]);
    assert.deepEqual(failureLines(state.errors).slice(0, 4), [
      `huge/claims.png · ${reasons.size}`,
      `huge/zip64.png · ${reasons.size}`,
      `bomb/over.png · ${reasons.size}`,
      `${quotedNames[0]} · ${reasons.format}`,
    ]);
    assert.equal(readErrors(state.errors).skipped, 3 + quotedNames.length - 1);
    assert.ok(end.heap - start.heap < 64 * MB, `heap grew by ${end.heap - start.heap}`);
    // 50 MB taken at a time: one entry's bytes in flight, not the archive's claims.
    assert.ok(peak - start.rss < 512 * MB, `resident set peaked ${peak - start.rss} bytes above the start`);
  } finally {
    await closePage(handle);
  }
});

test('the zip bombs of the corpus are refused entry by entry without inflating them', async () => {
  const bombs = ['recext__10GB.zip', 'recext__zbsm.zip', 'zipbomb__zbsm.zip', 'zipbomb__Challenge9.zip'];
  const handle = await openPage(browser);
  try {
    const state = await intake(handle, bombs.map((name) => join(corpus, 'zip-bomb', name)), { timeout: 120000 });
    assert.deepEqual(state.rows, []);
    // no entry has an image name: 1 + 250 + 251 + 9 lines' worth, counted
    assert.equal(readErrors(state.errors).skipped, 511);
    assert.ok(await responsive(handle.page));
  } finally {
    await closePage(handle);
  }
});

test('thousands of tiny entries are all counted, within the eight lines', async () => {
  const handle = await openPage(browser);
  try {
    const entries = Array.from({ length: 3000 }, (_, i) => ({ name: `many/${String(i).padStart(4, '0')}.txt`, data: Uint8Array.of(i & 0xff) }));
    const state = await intake(handle, [zipFile('many.zip', entries)], { timeout: 120000 });
    assert.ok(await responsive(handle.page));
    const errors = readErrors(state.errors);
    assert.deepEqual({ lines: errors.lines, skipped: errors.skipped }, { lines: 8, skipped: 3000 });
    assert.equal(failureLines(state.errors)[0], `many/0000.txt · ${reasons.format}`);
    assert.deepEqual(state.rows, []);
  } finally {
    await closePage(handle);
  }
});

test('encrypted entries and unknown methods refuse the whole archive under its own name', async () => {
  const cases = [
    ['encrypted.zip', { flags: 0x1 }],
    ['strong-encryption.zip', { flags: 0x41 }],
    ['bzip2.zip', { method: 12 }],
    ['lzma.zip', { method: 14 }],
    ['aes.zip', { method: 99 }],
    ['implode.zip', { method: 6 }],
  ];
  const handle = await openPage(browser);
  try {
    const state = await intake(handle, cases.map(([name, lie]) => zipFile(name, [
      { name: 'fine.png', data: tinyPng },
      { name: 'odd.png', data: tinyPng, ...lie },
    ])));
    assert.deepEqual(state.rows, []);
    assert.deepEqual(failureLines(state.errors).slice(0, cases.length), cases.map(([name]) => `${name} · ${reasons.read}`));
  } finally {
    await closePage(handle);
  }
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
  const handle = await openPage(browser);
  try {
    const { page } = handle;
    await settle(page, { pixels: 32 }); // unchanged size: the outputs are the entries' own bytes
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
      errorElements: [...document.getElementById('errors').querySelectorAll('*')].map((e) => e.tagName).filter((n) => n !== 'BR'),
    }));
    assert.equal(dom.pwned, undefined);
    assert.equal(dom.svgs, svgsBefore);
    assert.deepEqual(dom.errorElements, []);
    assert.equal(dom.images.length, hostileNames.length);
    assert.ok(dom.images.every((img) => img.inList && img.src.startsWith('data:image/png')));

    const { download } = await exportOnce(handle);
    assert.ok(download, 'the export downloads an archive');
    const saved = zipNames(download.path).filter((n) => !n.endsWith('/'));
    t.diagnostic(unzipList(download.path));
    assert.deepEqual(saved, hostileNames.map(([, , name]) => name));
    for (const name of zipNames(download.path)) {
      assert.doesNotMatch(name, /^\/|^[A-Za-z]:|\\|[\u0000-\u001f<>:"|?*]/, name);
      assert.ok(!name.split('/').includes('..'), name);
    }
  } finally {
    await closePage(handle);
  }
});
