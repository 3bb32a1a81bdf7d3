// Files dragged onto the Linux window from a file manager, on a private
// Xvfb screen: the drag source of tests/support/drag-source offers them as
// file managers do (text/uri-list), and xdotool carries the drag.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import {
  click, closeWindow, expectedColours, geometry, listTree, privateHome, settledColours, startDesktop, startProgram,
} from '../../support/desktop.mjs';
import { drag, droppedBatch } from '../../support/drag.mjs';
import { hostBinary as binary } from '../../support/host.mjs';
import { waitFor, waitForWindow } from '../../support/screen.mjs';

const title = '栎盏 · 图片等比缩放';

const display = await startDesktop();

// Window-relative points of the page at rest, read off a screenshot: no
// rows yet, the drop zone at full size and not lit up, the run button
// disabled.
const emptyPage = [
  { what: 'page background', at: [600, 100], colour: 'F6F7FB' },
  { what: 'drop zone, at rest', at: [200, 450], colour: 'F8F8FF' },
  { what: 'run button, disabled', at: [735, 705], colour: 'E5E6EF' },
];
const runEnabled = [{ what: 'run button, enabled', at: [735, 705], colour: '5843DF' }];
// The drop zone's middle, where the drags end, coming from outside it.
const zone = [358, 520];

test('files dragged from a file manager are taken and exported; a dragged text or link changes nothing', async (t) => {
  const desk = privateHome(t, display);
  mkdirSync(join(desk.home, 'Downloads'));
  const batch = droppedBatch(desk.home);
  const program = startProgram(t, binary, [], desk.env);
  const window = await waitForWindow(display, title);
  assert.deepEqual(await settledColours(display, window, emptyPage), expectedColours(emptyPage));
  const { x, y } = await geometry(display, window);
  const onZone = [x + zone[0], y + zone[1]];

  for (const offer of [{ text: 'a.png' }, { link: 'https://example.com/a.png' }]) {
    await t.test(`a dragged ${Object.keys(offer)[0]}`, async () => {
      await drag(t, display, offer, onZone);
      // The page as it was: the window shows no other page, and no row.
      assert.deepEqual(await settledColours(display, window, emptyPage, 3000), expectedColours(emptyPage));
    });
  }

  await t.test('two photos and a ZIP, exported into the download folder', async () => {
    const action = await drag(t, display, { files: batch.paths }, onZone);
    // A file manager told to move would take the files away.
    assert.equal(action, 'copy');
    assert.deepEqual(await settledColours(display, window, runEnabled), expectedColours(runEnabled));
    await click(display, window, [885, 720]); // 缩放并下载 ZIP
    const download = join(desk.home, 'Downloads', '栎盏-4张.zip');
    await waitFor(download, () => existsSync(download));
    const unpacked = join(desk.folder, 'unpacked');
    execFileSync('unzip', ['-q', download, '-d', unpacked]);
    const described = batch.rows.map((name) => execFileSync('identify',
      ['-units', 'PixelsPerInch', '-format', '%wx%h %x', join(unpacked, name)], { encoding: 'utf8' }));
    assert.deepEqual(described, batch.exported.map((size) => `${size} 300`));
    assert.deepEqual(listTree(unpacked), [...batch.rows, '相册'].sort());
    assert.ok(batch.paths.every((path) => existsSync(path)), 'the dropped files stay where they were');
  });

  await closeWindow(display, window);
  assert.equal((await program.exited).code, 0);
});
