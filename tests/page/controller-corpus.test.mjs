// Every archive of the corpus through the intake, one at a time: each ends
// as the rows and lines that the intake's rules give for its structure, read
// by a reader of the test's own, and none hangs the page or crashes it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch, withPage, intake, text, reason, closing } from '../support/controller.mjs';
import { expectedIntake } from '../support/archive-model.mjs';

// A line break in a path shows as a space, so that each failure keeps one line.
const oneLine = (path) => path.replace(/\r\n|[\n\r\u2028\u2029]/g, ' ');
const folder = join(import.meta.dirname, '../../../shared/corpus/zip');

function decodes(bytes) {
  try {
    execFileSync('identify', ['-'], { input: bytes, stdio: ['pipe', 'ignore', 'ignore'] });
    return true;
  } catch {
    return false;
  }
}

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

test('every corpus archive ends as its rows and the lines its structure calls for', async (t) => {
  await withPage(browser, async (handle) => {
    for (const name of readdirSync(folder).sort()) {
      const bytes = readFileSync(join(folder, name));
      const expected = expectedIntake(name, bytes, decodes);
      await t.test(name, async () => {
        const state = await intake(handle, [join(folder, name)], { timeout: 60000 });
        assert.equal(handle.crashed, false);
        assert.deepEqual(state.rows, expected.rows, expected.why);
        const lines = expected.failures.slice(0, 8).map(([path, key]) => `${oneLine(path)} · ${reason[key]}\n`);
        const count = expected.failures.length;
        assert.equal(await text(handle.page, '#errors'), lines.join('') + (count ? closing(count) : ''), expected.why);
        if (state.rows.length) await handle.page.click('#clear');
      });
    }
    assert.deepEqual(handle.pageErrors, []);
  });
});
