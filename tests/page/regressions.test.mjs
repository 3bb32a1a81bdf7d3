// Faults the fuzzer and the hostile-input tests found, each kept as the
// small input that showed it (in fixtures/) and what the page must make of it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { launch } from '../support/chromium.mjs';
import { withPage, intake, exportOnce, failureLines, readErrors, fillSettings } from '../support/page.mjs';
import { file } from '../support/files.mjs';
import { unpack } from '../support/tools.mjs';
import { tinyPng } from '../support/corpus.mjs';
import { reasons } from '../support/texts.mjs';

const fixtures = join(import.meta.dirname, 'fixtures');

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const intakes = [
  {
    // What `zip -r` writes: folder records and an empty file beside the image.
    // Entries were paired with their recorded sizes through an object that
    // the archive library replaces for folder and empty entries.
    fixture: 'folders-and-empty-entry.zip',
    rows: ['photos/sub/a.png'],
    lines: [`photos/empty.png · ${reasons.format}`],
  },
  {
    // Names may hold line breaks; the error area keeps line breaks, so each
    // failure needs its path on one line of its own.
    fixture: 'line-break-in-name.zip',
    rows: [],
    lines: [/^two.{1,2}lines\.txt · 不支持此格式$/u, `one-line.txt · ${reasons.format}`],
  },
];

/** Each expected line is the text itself or a pattern for it. */
function assertLines(actual, expected) {
  assert.equal(actual.length, expected.length, JSON.stringify(actual));
  expected.forEach((line, i) => (line instanceof RegExp ? assert.match(actual[i], line) : assert.equal(actual[i], line)));
}

for (const { fixture, rows, lines } of intakes) {
  test(`${fixture}: ${rows.length} taken, ${lines.length} refused`, async () => {
    await withPage(browser, async (handle) => {
      const state = await intake(handle, [join(fixtures, fixture)]);
      assert.deepEqual(state.rows, rows);
      assertLines(failureLines(state.errors), lines);
      assert.equal(readErrors(state.errors).skipped, lines.length);
    });
  });
}

// A picked x.png beside an archive entry x.png/y.png gave a download in
// which x.png was both a file and a folder, so unzip could not write both.
for (const order of ['image first', 'folder first']) {
  test(`an image named like another image's folder (${order}) still unpacks`, async () => {
    await withPage(browser, async (handle) => {
      await fillSettings(handle.page, { units: 'pixels', a: 32 });
      const image = file('x.png', tinyPng, 'image/png');
      const archive = join(fixtures, 'folder-named-like-an-image.zip');
      const state = await intake(handle, order === 'image first' ? [image] : [archive]);
      const more = await intake(handle, order === 'image first' ? [archive] : [image]);
      assert.equal(more.rows.length, 2, state.errors + more.errors);
      const { download } = await exportOnce(handle);
      assert.ok(download);
      assert.equal(unpack(download.path).length, 2, 'both images unpack');
    });
  });
}
