// The downloaded archive must unpack whole: no output may be saved under a
// path that is also a folder of another output.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import { launch, openPage, closePage, intake, exportOnce, settle, tinyPng, file, scratch } from './support.mjs';

const fixtures = join(import.meta.dirname, 'fixtures');
let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

/** Every file that `unzip` writes, as paths relative to where it unpacked. */
function unpack(archive) {
  const place = scratch('unpack');
  try {
    execFileSync('unzip', ['-qq', '-o', archive, '-d', place.dir], { stdio: 'pipe' });
  } catch { /* unzip reports what it could not write; the listing below shows it */ }
  const found = [];
  const walk = (dir, prefix) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      if (entry.isDirectory()) walk(join(dir, entry.name), `${prefix}${entry.name}/`);
      else found.push(`${prefix}${entry.name}`);
    }
  };
  walk(place.dir, '');
  place.remove();
  return found.sort();
}

for (const order of ['image first', 'folder first']) {
  test(`an image named like another image's folder (${order}) still unpacks`, async () => {
    const handle = await openPage(browser);
    try {
      await settle(handle.page, { pixels: 32 });
      const image = file('x.png', tinyPng, 'image/png');
      const archive = join(fixtures, 'folder-named-like-an-image.zip');
      const state = await intake(handle, order === 'image first' ? [image] : [archive]);
      const more = await intake(handle, order === 'image first' ? [archive] : [image]);
      assert.equal(more.rows.length, 2, state.errors + more.errors);
      const { download } = await exportOnce(handle);
      assert.ok(download);
      assert.equal(unpack(download.path).length, 2, 'both images unpack');
    } finally {
      await closePage(handle);
    }
  });
}
