// A source file that changes or disappears on disk after it was taken: the
// browser can no longer read it, and the export must say so without a
// download and without losing the list.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync, rmSync, appendFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch, openPage, closePage, intake, exportOnce, settle, tinyPng, scratch } from './support.mjs';

let browser;
let disk;
before(async () => { browser = await launch(); disk = scratch('vanished'); });
after(async () => { await browser?.close(); disk?.remove(); });

const exportFailure = '导出失败，请减小尺寸或分批重试。';

for (const [what, spoil] of [
  ['deleted', (path) => rmSync(path)],
  ['changed', (path) => appendFileSync(path, 'more')],
]) {
  for (const units of [{ pixels: 32 }, { cm: 1, dpi: 72 }]) {
    const how = units.pixels ? 'passed through' : 'converted';
    test(`a source ${what} after intake fails its export when ${how}`, async () => {
      const handle = await openPage(browser);
      try {
        const keep = join(disk.dir, `keep-${what}-${how}.png`);
        const gone = join(disk.dir, `gone-${what}-${how}.png`);
        writeFileSync(keep, tinyPng);
        writeFileSync(gone, tinyPng);
        await settle(handle.page, units);
        const taken = await intake(handle, [keep, gone]);
        assert.equal(taken.rows.length, 2, taken.errors);
        spoil(gone);
        const { state, download } = await exportOnce(handle, { grace: 2000 });
        assert.equal(download, null, 'nothing is downloaded');
        assert.equal(state.status, exportFailure);
        assert.deepEqual(state.rows, taken.rows);
        assert.equal(state.run.disabled, false, 'the export can be started again');
      } finally {
        await closePage(handle);
      }
    });
  }
}
