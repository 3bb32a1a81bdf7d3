// The user flows in one page that is already loaded, as the WebView2 view
// holds the document the launcher gave it: the browser flows that need no
// other reader (tests/browsers/flows.mjs, run unchanged), and an export
// whose downloads are read back by the project's own readers, since a
// Windows PC has no ImageMagick. The view cannot load its document again,
// so the page is set back to its start between flows: the list emptied and
// the default settings.
import assert from 'node:assert/strict';

import { flows, exported, outsideServer, state, watched } from '../browsers/flows.mjs';
import { fillSettings, intake } from '../support/page.mjs';
import { headerSize, printDensity, signatureType } from '../support/structure.mjs';
import { closing, reasons } from '../support/texts.mjs';
import { zipEntries } from '../support/zip.mjs';
import { makeFixtures } from './fixtures.mjs';

/** Type, size and print resolution of an image, as the file states them. */
function imageFacts(bytes) {
  const type = signatureType(bytes);
  const { width, height } = headerSize(bytes, type);
  return { type, width, height, dpi: printDensity(bytes, type) };
}

const print = (dpi) => [dpi, dpi];

// The browsers' flows the view runs as they are, the first first: only it
// sees the page as loaded. A name the browsers' table lost fails here, at
// once, rather than as a missing flow on the runner.
const sharedFlows = [
  'the document loads into its start state and its policy refuses an outside image, script and fetch',
  'an archive gives rows under its folders, GBK and UTF-8 names read right, junk passed over',
  'the list is one Tab stop: the arrow keys move along its rows, Delete and its button remove, the focus stays in the list',
  'the settings panel in both units and every mode, with a message for each bad value',
];
for (const name of sharedFlows) assert.ok(flows[name], `tests/browsers/flows.mjs has no flow named "${name}"`);

export const viewFlows = {
  ...Object.fromEntries(sharedFlows.map((name) => [name, flows[name]])),

  async 'picked files and an archive at once: rows in order, a line for each refusal'(page, { files }) {
    await intake({ page }, [files.scan, files.photo, files.movingPng, files.notes, files.batch]);
    const after = await state(page);
    assert.deepEqual(after.rows, ['scan.png', 'photo.JPEG', 'trip/day 1/beach.jpg', 'shot.png']);
    assert.deepEqual(after.details, [
      '400 × 300 → 2362 × 1772 像素 · 20 × 15 厘米',
      '227 × 149 → 2362 × 1550 像素 · 20 × 13.12 厘米',
      '227 × 149 → 2362 × 1550 像素 · 20 × 13.12 厘米',
      '40 × 40 → 2362 × 2362 像素 · 20 × 20 厘米',
    ]);
    assert.deepEqual(after.errors, [`moving.png · ${reasons.animation}`, `notes.txt · ${reasons.format}`, closing(2)]);
    assert.equal(after.count, '4 张');
  },

  async 'print units stamp one image and a batch downloads as one stored archive at 300 DPI, read back'(page, { files }) {
    await intake({ page }, [files.scan]);
    await fillSettings(page, { units: 'print', a: '2.54', dpi: '300' });
    const png = await exported(page);
    assert.equal(png.name, 'scan.png');
    assert.deepEqual(imageFacts(png.bytes), { type: 'image/png', width: 300, height: 225, dpi: print(300) });

    await page.click('#clear');
    await intake({ page }, [files.batch, files.shotA, files.shotB, files.photo]);
    await fillSettings(page, { units: 'print', a: '1', dpi: '300' });
    const archive = await exported(page, 5);
    assert.equal(archive.name, '栎盏-5张.zip');
    const entries = zipEntries(archive.bytes);
    assert.deepEqual(entries.map(({ name }) => name),
      ['trip/', 'trip/day 1/', 'trip/day 1/beach.jpg', 'shot.png', 'shot (2).png', 'shot (3).png', 'photo.JPEG']);
    assert.deepEqual(entries.map(({ method }) => method), Array(7).fill(0), 'every entry stored');
    // 1 cm at 300 DPI is 118 pixels: 227 × 149 → 118 × 77, 40 × 40 → 118 × 118.
    const jpeg = { type: 'image/jpeg', width: 118, height: 77, dpi: print(300) };
    const png118 = { type: 'image/png', width: 118, height: 118, dpi: print(300) };
    const facts = Object.fromEntries(entries.filter(({ name }) => !name.endsWith('/')).map(({ name, data }) => [name, imageFacts(data)]));
    assert.deepEqual(facts, {
      'trip/day 1/beach.jpg': jpeg, 'shot.png': png118, 'shot (2).png': png118, 'shot (3).png': png118, 'photo.JPEG': jpeg,
    });
  },
};

/** Sets the page back to its start: the list emptied and the default settings, 20 cm by the long side at 300 DPI. */
async function reset(page) {
  if (!(await state(page)).hidden.clear) await page.click('#clear');
  await fillSettings(page, { units: 'print', mode: 'long', a: '20', dpi: '300' });
  assert.equal((await state(page)).summary, '长边 2362 像素 · 保持原比例');
}

/** Runs every view flow on `page` (the adapter of tests/support/browsers.mjs) as subtests of `t`, in order. */
export async function runViewFlows(t, page) {
  const outside = await outsideServer();
  const fixtures = makeFixtures();
  const context = { engine: 'chromium', ...fixtures, origin: outside.origin, hits: outside.hits };
  try {
    let first = true;
    for (const [name, flow] of Object.entries(viewFlows)) {
      await t.test(name, async () => {
        if (!first) await reset(page);
        first = false;
        await flow(page, context);
        assert.deepEqual((await watched(page)).faults, [], 'no uncaught error in the page');
      });
    }
  } finally {
    fixtures.remove();
    await outside.close();
  }
}
