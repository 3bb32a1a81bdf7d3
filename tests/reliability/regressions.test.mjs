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

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

for (const { fixture, rows, lines, todo } of cases) {
  test(`${fixture}: ${rows.length} taken, ${lines.length} refused`, { todo }, async () => {
    const handle = await openPage(browser);
    try {
      const state = await intake(handle, [join(fixtures, fixture)]);
      assert.deepEqual(state.rows, rows);
      assertLines(failureLines(state.errors), lines);
      assert.equal(readErrors(state.errors).skipped, lines.length);
    } finally {
      await closePage(handle);
    }
  });
}
