// Every archive of the corpus through the intake, one at a time: each ends
// as the rows and lines that the intake's rules give for its structure, read
// by a reader of the test's own, and none hangs the page or crashes it.
// CADRIX_CORPUS names another folder to go through (tests/corpus/README.md).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { basename } from 'node:path';
import { launch } from '../support/chromium.mjs';
import { withPage, intake, errorLines } from '../support/page.mjs';
import { expectedIntake } from '../support/archive-model.mjs';
import { corpusFiles } from '../support/corpus.mjs';
import { decodes } from '../support/tools.mjs';
import { reasons, closing } from '../support/texts.mjs';

// A line break in a path shows as a space, so that each failure keeps one line.
const oneLine = (path) => path.replace(/\r\n|[\n\r\u2028\u2029]/g, ' ');

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

test('every corpus archive ends as its rows and the lines its structure calls for', async (t) => {
  await withPage(browser, async (handle) => {
    for (const { relative, path } of corpusFiles().filter((entry) => entry.kind === 'archive')) {
      const expected = expectedIntake(basename(path), readFileSync(path), decodes);
      await t.test(relative, async () => {
        const state = await intake(handle, [path], { timeout: 60000 });
        assert.equal(handle.crashed, false);
        assert.deepEqual(state.rows, expected.rows, expected.why);
        const lines = expected.failures.slice(0, 8).map(([path, key]) => `${oneLine(path)} · ${reasons[key]}`);
        const count = expected.failures.length;
        assert.deepEqual(await errorLines(handle.page), count ? [...lines, closing(count)] : [], expected.why);
        if (state.rows.length) await handle.page.click('#clear');
      });
    }
  });
});
