// Export as a user drives it: the run button, the status line, the
// download read back with zipinfo, unzip and identify, and what happens
// when a picked file is gone by then. The limits are export-limits.test.mjs's.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { appendFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import JSZip from 'jszip';
import { launch } from '../support/chromium.mjs';
import {
  withPage, intake, exportOnce, downloadsSince, snapshot, fillSettings, holdDecoding, recordStatus, enabledControls,
  dropFiles, helpDialogWorks, text,
} from '../support/page.mjs';
import { file, pngFile, zipFile, scratch } from '../support/files.mjs';
import { makePng } from '../support/images.mjs';
import { zipRecords } from '../support/zip.mjs';
import { readDownload } from '../support/downloads.mjs';
import { solidImage, identify, zipNames, zipinfo, unzipList, unpack } from '../support/tools.mjs';
import { tinyPng } from '../support/corpus.mjs';
import { success, exportFailure, settingsMessages } from '../support/texts.mjs';

const dpiOf = (bytes) => identify(bytes, '%x %y');
const sizeOf = (bytes) => identify(bytes, '%w %h %m');

let browser;
let disk;
before(async () => { browser = await launch(); disk = scratch('export'); });
after(async () => { await browser?.close(); disk?.remove(); });

const printUnits = (page, cm, dpi) => fillSettings(page, { units: 'print', a: cm, dpi });
const pixelUnits = (page, side) => fillSettings(page, { units: 'pixels', a: side });

test('one picked image downloads as that image: its own bytes at unchanged size in pixel units, stamped in print units', async (t) => {
  const jpeg = solidImage('jpeg', 40, 30);
  const cases = [
    ['pixel units, unchanged size', file('photo.JPEG', jpeg, 'image/jpeg'), (page) => pixelUnits(page, 40),
      (name, bytes) => {
        assert.equal(name, 'photo.JPEG');
        assert.deepEqual(bytes, jpeg);
      }],
    ['print units, WebP', file('scan.webp', solidImage('webp', 30, 40), 'image/webp'), (page) => printUnits(page, 2.54, 100),
      (name, bytes) => {
        assert.equal(name, 'scan.png');
        assert.equal(sizeOf(bytes), '75 100 PNG');
        assert.equal(dpiOf(bytes), '100 100');
      }],
    ['print units, JPEG', file('photo.jpeg', jpeg, 'image/jpeg'), (page) => printUnits(page, 2.54, 240),
      (name, bytes) => {
        assert.equal(name, 'photo.jpeg');
        assert.equal(sizeOf(bytes), '240 180 JPEG');
        assert.equal(dpiOf(bytes), '240 240');
      }],
  ];
  for (const [name, input, settle, check] of cases) {
    await t.test(name, async () => {
      await withPage(browser, async (handle) => {
        await intake(handle, [input]);
        await settle(handle.page);
        const { state, download } = await exportOnce(handle);
        assert.equal(state.status, success(1));
        check(download.name, readDownload(download));
      });
    });
  }
});

// The page asks its canvas once, at load, whether its PNGs carry a pHYs of
// their own; an engine whose encoder writes one still gets exactly one.
test('where the engine\'s PNG encoder writes a pHYs of its own, the output still has one, with the chosen DPI', async () => {
  await withPage(browser, async (handle) => {
    await handle.page.addInitScript(() => {
      // 72 DPI, right after IHDR, as an encoder would write it.
      const phys = Uint8Array.from(atob('AAAACXBIWXMAAAsTAAALEwEAmpwY'), (c) => c.charCodeAt(0));
      const canvas = HTMLCanvasElement.prototype;
      const { toBlob, toDataURL } = canvas;
      const withPhys = (blob) => new Blob([blob.slice(0, 33), phys, blob.slice(33)], { type: blob.type });
      canvas.toBlob = function (done, type, quality) {
        toBlob.call(this, (blob) => done(blob && blob.type === 'image/png' ? withPhys(blob) : blob), type, quality);
      };
      canvas.toDataURL = function (type, quality) {
        const url = toDataURL.call(this, type, quality);
        if (!url.startsWith('data:image/png')) return url;
        const bytes = Uint8Array.from(atob(url.slice(url.indexOf(',') + 1)), (c) => c.charCodeAt(0));
        const stamped = [...bytes.subarray(0, 33), ...phys, ...bytes.subarray(33)];
        return `data:image/png;base64,${btoa(String.fromCharCode(...stamped))}`;
      };
    });
    await handle.page.reload();
    await intake(handle, [pngFile('chart.png', 40, 30)]);
    await printUnits(handle.page, 2.54, 300);
    const { state, download } = await exportOnce(handle);
    assert.equal(state.status, success(1));
    const bytes = readDownload(download);
    assert.equal(bytes.indexOf('pHYs'), 37, 'a pHYs right after IHDR');
    assert.equal(bytes.indexOf('pHYs', 38), -1, 'and no other');
    assert.equal(dpiOf(bytes), '300 300');
  });
});

test('one image from an archive downloads as an archive holding it under its path, with its folders', async () => {
  await withPage(browser, async (handle) => {
    const image = makePng({ width: 12, height: 8 });
    await intake(handle, [zipFile('source.zip', [{ name: 'a/b/c.png', data: image, method: 8 }])]);
    await pixelUnits(handle.page, 12);
    const { state, download } = await exportOnce(handle);
    assert.equal(state.status, success(1));
    assert.equal(download.name, '栎盏-1张.zip');
    assert.deepEqual(zipNames(download.path), ['a/', 'a/b/', 'a/b/c.png']);
    const zip = await JSZip.loadAsync(readDownload(download));
    assert.deepEqual(Buffer.from(await zip.file('a/b/c.png').async('uint8array')), image);
  });
});

test('a batch with repeated names: unique paths, stored entries, folder entries, UTF-8 names, the DPI in every image', async () => {
  await withPage(browser, async (handle) => {
    const { page } = handle;
    const image = (w, h) => makePng({ width: w, height: h });
    const jpeg = solidImage('jpeg', 30, 20);
    const state = await intake(handle, [
      pngFile('a.png', 20, 10),
      zipFile('one.zip', [{ name: 'a.png', data: image(10, 20) }, { name: 'trip/照片.jpg', data: jpeg, method: 8 }]),
      zipFile('two.zip', [{ name: 'Trip/照片.JPG', data: jpeg }, { name: 'old.scans/page.png', data: image(8, 8) }]),
      zipFile('three.zip', [{ name: 'old.scans/page.png', data: image(9, 9) }]),
      file('x.webp', solidImage('webp', 16, 16), 'image/webp'),
    ]);
    assert.equal(state.count, '7 张');
    await printUnits(page, 1, 300); // long side 118 pixels
    const statuses = await recordStatus(page);
    const { state: after, download } = await exportOnce(handle);
    assert.equal(download.name, '栎盏-7张.zip');
    assert.deepEqual(await statuses(), [
      ...[1, 2, 3, 4, 5, 6, 7].map((i) => `正在缩放 ${i} / 7`), '正在打包…', success(7),
    ]);
    assert.equal(after.status, success(7));
    assert.deepEqual(after.disabled, []);

    const names = [
      'a.png', 'a (2).png', 'trip/', 'trip/照片.jpg', 'Trip/', 'Trip/照片 (2).JPG',
      'old.scans/', 'old.scans/page.png', 'old.scans/page (2).png', 'x.png',
    ];
    assert.deepEqual(zipNames(download.path), names);
    assert.match(unzipList(download.path), /\s10 files\n$/);
    const listing = zipinfo(download.path).split('\n').filter((line) => /^[-d]/.test(line));
    assert.equal(listing.length, names.length);
    for (const line of listing) assert.match(line, / stor /, line);

    // General-purpose bit 11 marks exactly the names beyond ASCII.
    const bytes = readDownload(download);
    const flagged = zipRecords(bytes).central.map((at) => {
      const length = bytes.readUInt16LE(at + 28);
      const name = bytes.subarray(at + 46, at + 46 + length).toString('utf8');
      return [name, (bytes.readUInt16LE(at + 8) & 0x800) !== 0];
    });
    assert.deepEqual(flagged, names.map((name) => [name, /[^\x00-\x7f]/.test(name)]));

    const zip = await JSZip.loadAsync(bytes);
    for (const name of names.filter((n) => !n.endsWith('/'))) {
      const output = Buffer.from(await zip.file(name).async('uint8array'));
      assert.equal(dpiOf(output), '300 300', name);
      assert.match(sizeOf(output), name.endsWith('.png') ? /^\d+ \d+ PNG$/ : /^\d+ \d+ JPEG$/, name);
    }

    // The success text stays until the panel is recalculated.
    await page.click('#printMode');
    assert.equal(await text(page, '#status'), success(7));
    await page.fill('#a', '2');
    assert.equal(await text(page, '#status'), '');
  });
});

// A picked file that is deleted or changed on disk after it was taken can
// no longer be read: the export fails at that item, whether it is passed
// through (then it fails while packing) or converted, downloads nothing and
// keeps the list, the settings and the errors; without it the export goes through.
const scaling = (count) => Array.from({ length: count }, (_, i) => `正在缩放 ${i + 1} / 6`);
const vanished = [
  // what happens to the third file, the settings, the statuses the export shows
  ['deleted', 'converted', { units: 'pixels', a: 50 }, [...scaling(3), exportFailure]],
  ['deleted', 'converted in print units', { units: 'print', a: 1, dpi: 72 }, [...scaling(3), exportFailure]],
  ['deleted', 'passed through', { units: 'pixels', a: 12 }, [...scaling(6), '正在打包…', exportFailure]],
  ['changed', 'converted', { units: 'pixels', a: 50 }, [...scaling(3), exportFailure]],
  ['changed', 'converted in print units', { units: 'print', a: 1, dpi: 72 }, [...scaling(3), exportFailure]],
  ['changed', 'passed through', { units: 'pixels', a: 12 }, [...scaling(6), '正在打包…', exportFailure]],
];

for (const [what, how, settings, expectedStatuses] of vanished) {
  test(`a source ${what} after intake fails the export when ${how}, downloads nothing and keeps the list; without it the rest exports`, async (t) => {
    const place = scratch('vanished', t);
    await withPage(browser, async (handle) => {
      const { page } = handle;
      const paths = [1, 2, 3, 4, 5].map((i) => place.put(`p${i}.png`, makePng({ width: 12, height: 10 })));
      await intake(handle, paths);
      await intake(handle, [paths[4], place.put('note.txt', 'x')]); // p5 again and one failure line
      if (what === 'deleted') rmSync(paths[2]);
      else appendFileSync(paths[2], 'more');
      await fillSettings(page, settings);
      const before = await snapshot(page);
      const statuses = await recordStatus(page);
      const { state, download } = await exportOnce(handle);
      assert.deepEqual(await statuses(), expectedStatuses);
      assert.equal(download, null, 'nothing is downloaded');
      assert.equal(state.status, exportFailure);
      assert.deepEqual(state.rows, before.rows);
      assert.equal(state.errors, before.errors);
      assert.match(state.errors, /note\.txt · /);
      assert.equal(await page.inputValue('#a'), String(settings.a));
      assert.deepEqual(state.run, { text: '缩放并下载 ZIP', disabled: false });

      await page.click('#list .file:nth-child(3) button');
      const again = await exportOnce(handle);
      assert.equal(again.state.status, success(5));
      assert.deepEqual(zipNames(again.download.path), ['p1.png', 'p2.png', 'p4.png', 'p5.png', 'p5 (2).png']);
    });
  });
}

// Alone, a picked file passed through is the download itself: once it is
// gone or changed, the browser could not save it, so the export fails.
for (const what of ['deleted', 'changed']) {
  test(`one picked file ${what} after intake and passed through fails the export and downloads nothing`, async (t) => {
    const place = scratch('vanished-alone', t);
    await withPage(browser, async (handle) => {
      const { page } = handle;
      const path = place.put('alone.png', makePng({ width: 12, height: 10 }));
      await intake(handle, [path]);
      if (what === 'deleted') rmSync(path);
      else appendFileSync(path, 'more');
      await fillSettings(page, { units: 'pixels', a: 12 });
      const statuses = await recordStatus(page);
      const { state, download } = await exportOnce(handle);
      assert.deepEqual(await statuses(), ['正在缩放 1 / 1', exportFailure]);
      assert.equal(download, null, 'nothing is downloaded');
      assert.deepEqual(state.rows, ['alone.png']);
      assert.deepEqual(state.run, { text: '缩放并下载', disabled: false });
    });
  });
}

// A picked x.png beside an archive entry x.png/y.png once gave a download in
// which x.png was both a file and a folder, so unzip could not write both.
for (const order of ['image first', 'folder first']) {
  test(`an image named like another image's folder (${order}) still unpacks whole`, async () => {
    await withPage(browser, async (handle) => {
      await pixelUnits(handle.page, 32);
      const image = file('x.png', tinyPng, 'image/png');
      const archive = join(import.meta.dirname, 'fixtures/folder-named-like-an-image.zip');
      const state = await intake(handle, order === 'image first' ? [image] : [archive]);
      const more = await intake(handle, order === 'image first' ? [archive] : [image]);
      assert.equal(more.rows.length, 2, state.errors + more.errors);
      const { download } = await exportOnce(handle);
      assert.deepEqual(unpack(download.path), order === 'image first' ? ['x (2).png/y.png', 'x.png'] : ['x (2).png', 'x.png/y.png']);
    });
  });
}

// Windows makes no file or folder under a device name, with or without an
// extension, and drops dots and spaces from the end of a name; Explorer and
// most unzip tools on Windows fail on such a download.
test('a name Windows cannot make gets a "_" after it, read back from the download; every other name stays as it was', async () => {
  const png = makePng({ width: 4, height: 4 });
  const jpeg = solidImage('jpeg', 4, 4);
  await withPage(browser, async (handle) => {
    await intake(handle, [zipFile('windows.zip', [
      { name: 'CON.png', data: png },
      { name: 'aux/x.jpg', data: jpeg },
      { name: 'LPT1.webp', data: solidImage('webp', 4, 4) },
      { name: 'Nul.tar.png', data: png },
      { name: 'com9/prn.JPG', data: jpeg },
      { name: 'album./a.png', data: png },
      { name: 'album /b.png', data: png },
      { name: 'com10.png', data: png },
      { name: 'CONSOLE/c.png', data: png },
      { name: 'auxiliary.png', data: png },
    ])]);
    await pixelUnits(handle.page, 4); // each output is its entry, under the entry's own name
    const { download } = await exportOnce(handle);
    const names = [
      'CON_.png', 'aux_/', 'aux_/x.jpg', 'LPT1_.webp', 'Nul_.tar.png', 'com9_/', 'com9_/prn_.JPG', 'album._/', 'album._/a.png',
      'album _/', 'album _/b.png', 'com10.png', 'CONSOLE/', 'CONSOLE/c.png', 'auxiliary.png',
    ];
    assert.deepEqual(zipNames(download.path), names);
    assert.deepEqual(unpack(download.path), names.filter((name) => !name.endsWith('/')).sort());
  });
  await withPage(browser, async (handle) => {
    await intake(handle, [pngFile('con.png', 4, 4)]);
    await pixelUnits(handle.page, 4);
    const { download } = await exportOnce(handle);
    assert.equal(download.name, 'con_.png');
  });
});

// JSZip fills an entry's DOS date and time from the UTC fields of a date,
// and every unzip tool reads them as local time.
test('every entry, folders included, reads as the local time at which it was added', async () => {
  await withPage(browser, async (handle) => {
    const { page } = handle;
    const png = makePng({ width: 4, height: 4 });
    await intake(handle, [zipFile('dated.zip', [{ name: 'a/b/c.png', data: png }]), pngFile('d.png', 4, 4)]);
    await pixelUnits(page, 4);
    await page.clock.setFixedTime(new Date('2026-05-31T04:00:00Z')); // noon in Shanghai, UTC+8
    const { download } = await exportOnce(handle);
    const entries = zipinfo(download.path, ['-T'], 'Asia/Shanghai').split('\n').filter((line) => /^[-d]/.test(line))
      .map((line) => line.split(/\s+/).slice(6));
    assert.deepEqual(entries, [
      ['20260531.120000', 'a/'], ['20260531.120000', 'a/b/'], ['20260531.120000', 'a/b/c.png'], ['20260531.120000', 'd.png'],
    ]);
  }, { timeZone: 'Asia/Shanghai' });
});

test('a keyboard user finds the focus on the run button again after an export', async () => {
  await withPage(browser, async (handle) => {
    const { page } = handle;
    await intake(handle, [pngFile('one.png', 10, 10)]);
    await pixelUnits(page, 20);
    await page.focus('#run');
    const downloaded = page.waitForEvent('download');
    await page.keyboard.press('Enter');
    await downloaded;
    await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('已生成'), null, { polling: 50 });
    assert.deepEqual(await page.evaluate(() => [document.activeElement.id, document.activeElement.matches(':focus-visible')]), ['run', true]);
  });
});

test('while an export runs, every control is disabled, clicks and drops do nothing, and the help dialog still works', async () => {
  await withPage(browser, async (handle) => {
    const { page } = handle;
    await intake(handle, [pngFile('one.png', 10, 10), pngFile('two.png', 12, 10)]);
    await pixelUnits(page, 20);
    const statuses = await recordStatus(page);
    const from = handle.downloads.length;
    const release = await holdDecoding(page);
    await page.click('#run');
    await page.waitForFunction(() => document.getElementById('run').disabled && document.getElementById('status').textContent);
    assert.equal(await text(page, '#status'), '正在缩放 1 / 2');
    assert.deepEqual(await enabledControls(page), []);
    await page.$eval('#run', (run) => run.click()); // a script click passes the disabled state; the guard holds
    await dropFiles(page, ['during.txt']);
    assert.equal(await helpDialogWorks(page), true);

    await release();
    await page.waitForFunction(() => !document.getElementById('run').disabled);
    const state = await snapshot(page);
    assert.equal(state.status, success(2));
    assert.equal(state.errors, '');
    assert.deepEqual(state.rows, ['one.png', 'two.png']);
    // A second export would have shown its first status at the click itself.
    assert.deepEqual(await statuses(), ['正在缩放 1 / 2', '正在缩放 2 / 2', '正在打包…', success(2)]);
    assert.equal((await downloadsSince(handle, from)).length, 1);
  });
});

test('a click on the run button while it is disabled does nothing', async () => {
  await withPage(browser, async (handle) => {
    const { page } = handle;
    await intake(handle, [pngFile('one.png', 10, 10)]);
    await page.fill('#dpi', '0');
    const statuses = await recordStatus(page);
    await page.$eval('#run', (run) => run.click());
    // An export writes its first status within the click.
    assert.deepEqual(await statuses(), []);
    assert.equal(await text(page, '#status'), '');
    assert.deepEqual(await downloadsSince(handle, 0), []);
    assert.equal(await text(page, '#summary'), settingsMessages.dpi);
  });
});
