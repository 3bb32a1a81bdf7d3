// Faults the fuzzer and the hostile-input tests found, each kept as the
// small input that showed it and what the page must make of it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { launch, openPage, closePage, intake, failureLines, readErrors, reasons } from './support.mjs';

const fixtures = join(import.meta.dirname, 'fixtures');

const cases = [
  {
    // What `zip -r` writes: folder records and an empty file beside the image.
    fixture: 'folders-and-empty-entry.zip',
    rows: ['photos/sub/a.png'],
    lines: [`photos/empty.png · ${reasons.format}`],
    todo: 'openArchive pairs entries with their central records by JSZip\'s _data, which JSZip replaces for folders and empty entries, so the whole archive is refused',
  },
];

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

for (const { fixture, rows, lines, todo } of cases) {
  test(`${fixture}: ${rows.length} taken, ${lines.length} refused`, { todo }, async () => {
    const handle = await openPage(browser);
    try {
      const state = await intake(handle, [join(fixtures, fixture)]);
      assert.deepEqual(state.rows, rows);
      assert.deepEqual(failureLines(state.errors), lines);
      assert.equal(readErrors(state.errors).skipped, lines.length);
    } finally {
      await closePage(handle);
    }
  });
}
