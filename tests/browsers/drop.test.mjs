// Files dragged onto the page from a file manager in each engine's own
// window, headful on a private Xvfb screen: the drag source of
// tests/support/drag-source offers them as file managers do
// (text/uri-list), and xdotool carries the drag. docs/engines.md says what
// each engine hands the page.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { engines, startBrowser } from '../support/browsers.mjs';
import { drag, droppedBatch } from '../support/drag.mjs';
import { scratch } from '../support/files.mjs';
import { controlsBack, cycles, holdDecoding, snapshot } from '../support/page.mjs';
import { documentUrl } from '../support/paths.mjs';
import { sleep, startScreen, waitFor } from '../support/screen.mjs';
import { closing, reasons } from '../support/texts.mjs';

const folder = scratch('drop');
after(() => folder.remove());
const batch = droppedBatch(folder.dir);
const notes = join(folder.dir, 'notes.txt');
writeFileSync(notes, 'not a photo\n');

/** The drop zone's middle on the screen, from where the page sits in its window. */
const dropZone = (page) => page.evaluate(() => {
  const zone = document.getElementById('drop').getBoundingClientRect();
  const side = (outerWidth - innerWidth) / 2;
  return [Math.round(screenX + side + zone.x + zone.width / 2),
    Math.round(screenY + outerHeight - innerHeight - side + zone.y + zone.height / 2)];
});

/** What a user sees of the page, and where it is; the error area as the lines written, one element each. */
async function seen(page) {
  const { rows, faults } = await snapshot(page);
  const { url, errors } = await page.evaluate(() => ({
    url: location.href, errors: [...document.getElementById('errors').children].map((line) => line.textContent),
  }));
  return { url, rows, errors, faults };
}

for (const engine of engines) {
  test(`files dragged onto the page from a file manager in ${engine}`, { timeout: 5 * 60000 }, async (t) => {
    const { server, display } = await startScreen();
    t.after(() => server.kill());
    const browser = await startBrowser(engine, { display });
    t.after(() => browser.close());
    t.diagnostic(browser.version);
    const page = await browser.open();
    const empty = { url: documentUrl, rows: [], errors: [], faults: [] };

    // An intake would start at the drop, so a short wait shows it had none.
    const changesNothing = async (offer, before) => {
      const count = await cycles(page);
      await drag(t, display, offer, await dropZone(page));
      await sleep(1000);
      assert.deepEqual(await seen(page), before);
      assert.equal(await cycles(page), count);
    };

    await t.test('a dragged text changes nothing', () => changesNothing({ text: 'a.png' }, empty));

    await t.test('files dragged over the page and taken back leave it as it was', async () => {
      assert.equal(await drag(t, display, { files: batch.paths }, await dropZone(page), { takenBack: true }), 'none');
      assert.deepEqual(await seen(page), empty);
      // Nothing left over the page to take the next click, and no highlight.
      assert.deepEqual(await page.evaluate(() => [document.getElementById('files').hidden,
        document.getElementById('drop').classList.contains('over')]), [true, false]);
    });

    const taken = {
      url: documentUrl,
      rows: batch.rows,
      errors: [`notes.txt · ${reasons.format}`, closing(1)],
      faults: [],
    };
    await t.test('two photos, a ZIP and a text file are taken as a chosen set is', async () => {
      const count = await cycles(page);
      // A file manager told to move would take the files away.
      assert.equal(await drag(t, display, { files: [...batch.paths, notes] }, await dropZone(page)), 'copy');
      await controlsBack(page, count);
      assert.deepEqual(await seen(page), taken);
    });

    await t.test('a dragged link keeps the page and its list', () => changesNothing({ link: 'https://example.com/a.png' }, taken));

    await t.test('files dragged while an intake runs are thrown away, and the page stays', async () => {
      const release = await holdDecoding(page);
      const count = await cycles(page);
      await drag(t, display, { files: [batch.paths[0]] }, await dropZone(page));
      await waitFor('the intake to start', () => page.evaluate(() => document.getElementById('files').disabled));
      await drag(t, display, { files: batch.paths }, await dropZone(page));
      await sleep(1000);
      await release();
      await controlsBack(page, count);
      assert.deepEqual(await seen(page), { ...taken, rows: [...batch.rows, 'a.png'], errors: [] });
    });
  });
}
