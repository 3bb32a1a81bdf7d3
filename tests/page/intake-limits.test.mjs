// The intake's limits, each met exactly and passed by one: 200 items, 50 MB
// an image and 300 MB in all, tested before anything is read. Each test is
// one page taken through a table of steps, since the list carries over.
// Big files are small images followed by a hole on disk that their decoder
// never reads, handed to the input by path, so nothing big crosses the
// driver's wire.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch } from '../support/chromium.mjs';
import { withPage, intake, failureLines, readErrors } from '../support/page.mjs';
import { MB, scratch } from '../support/files.mjs';
import { zipArchive } from '../support/zip.mjs';
import { tinyJpeg, tinyPng } from '../support/corpus.mjs';
import { reasons } from '../support/texts.mjs';

let browser;
let disk;
before(async () => { browser = await launch(); disk = scratch('limits'); });
after(async () => { await browser?.close(); disk?.remove(); });

/**
 * Runs the steps on one page: each removes a row if it says so, takes its
 * files, and must add exactly `added` to the end of the list and write
 * exactly `lines` (as many failures as lines, all shown).
 */
async function runSteps(handle, steps) {
  let rows = [];
  for (const { why, remove, files, added, lines, count } of steps) {
    if (remove) {
      const at = remove === 'first' ? 0 : rows.length - 1;
      await handle.page.click(`#list .file:nth-child(${at + 1}) button`);
      rows = rows.filter((_, i) => i !== at);
    }
    const state = await intake(handle, files(), { timeout: 180000 });
    assert.deepEqual(state.rows, [...rows, ...added], why);
    assert.deepEqual(failureLines(state.errors), lines, why);
    assert.equal(readErrors(state.errors).skipped, lines.length, why);
    if (count) assert.equal(state.count, count, why);
    rows = state.rows;
  }
}

test('the count limit: 200 items, at the right file, once per archive, before any other test', async () => {
  const names = Array.from({ length: 201 }, (_, i) => `t${String(i + 1).padStart(3, '0')}.png`);
  const five = zipArchive(Array.from({ length: 5 }, (_, i) => ({ name: `five/${i + 1}.png`, data: tinyPng })));
  const folders = zipArchive([{ name: 'only/', external: 0x10 }, { name: 'only/inner/' }]);
  await withPage(browser, (handle) => runSteps(handle, [
    {
      why: '201 files: the 201st is refused',
      files: () => names.map((name) => disk.put(name, tinyPng)),
      added: names.slice(0, 200), lines: [`t201.png · ${reasons.size}`], count: '200 张',
    },
    {
      why: 'full: the count limit comes before the name test and the archive size, and ends an archive at once; a folders-only archive still has nothing to count',
      files: () => [
        disk.put('notes.txt', 'x'), disk.put('more.png', tinyPng), disk.put('big.zip', five, 300 * MB + 1),
        disk.put('folders.zip', folders), disk.put('five.zip', five),
      ],
      added: [],
      lines: [
        `notes.txt · ${reasons.size}`, `more.png · ${reasons.size}`, `big.zip · ${reasons.size}`,
        `folders.zip · ${reasons.format}`, `five.zip · ${reasons.size}`,
      ],
      count: '200 张',
    },
    {
      why: 'with 199 items an archive of five adds its first image, then one line under its own name',
      remove: 'first', files: () => [disk.put('five.zip', five)],
      added: ['five/1.png'], lines: [`five.zip · ${reasons.size}`], count: '200 张',
    },
  ]));
});

test('the byte limits: 50 MB an image exactly, 300 MB in all exactly, tested before anything is read', async () => {
  const padded = (name, image, size) => disk.put(name, image, size);
  await withPage(browser, (handle) => runSteps(handle, [
    {
      why: 'one image of exactly 50 MB is taken, one byte more is refused, JPEG or PNG',
      files: () => [padded('over50.jpg', tinyJpeg, 50 * MB + 1), padded('exact.png', tinyPng, 50 * MB)],
      added: ['exact.png'], lines: [`over50.jpg · ${reasons.size}`],
    },
    {
      why: '290 MB in the list',
      files: () => [
        ...[1, 2, 3, 4].map((i) => padded(`big${i}.jpg`, tinyJpeg, 50 * MB)), padded('forty.png', tinyPng, 40 * MB),
      ],
      added: ['big1.jpg', 'big2.jpg', 'big3.jpg', 'big4.jpg', 'forty.png'], lines: [], count: '6 张',
    },
    {
      why: 'then 11 MB is refused, 10 MB is taken, bringing the total to exactly 300 MB, and one byte more is refused by its size, not read',
      files: () => [
        padded('eleven.png', tinyPng, 11 * MB), padded('ten.jpg', tinyJpeg, 10 * MB - tinyJpeg.length),
        disk.put('exact.jpg', tinyJpeg), disk.put('byte.png', Uint8Array.of(0)),
      ],
      added: ['ten.jpg', 'exact.jpg'], lines: [`eleven.png · ${reasons.size}`, `byte.png · ${reasons.size}`],
    },
    {
      why: 'a removal frees its bytes for the next intake',
      remove: 'first', files: () => [padded('again.png', tinyPng, 50 * MB)],
      added: ['again.png'], lines: [],
    },
    {
      why: 'below the total a one-byte file is read, and fails as no image',
      remove: 'last', files: () => [disk.put('onebyte.jpg', Uint8Array.of(0xff))],
      added: [], lines: [`onebyte.jpg · ${reasons.format}`],
    },
  ]));
});
