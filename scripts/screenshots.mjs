// Pictures of the built page for a human eye, after `make page`:
// node scripts/screenshots.mjs [folder]   (default build/screenshots)
// The page at 1280 px empty, with its help dialog open, with a full list and
// failures, and at 800 px. The layout tests check the same looks as facts.
import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { launch } from '../tests/support/chromium.mjs';
import { root } from '../tests/support/paths.mjs';
import { openPage, closePage, intake } from '../tests/support/page.mjs';
import { file, zipFile } from '../tests/support/files.mjs';
import { solidImage } from '../tests/support/tools.mjs';

const folder = resolve(process.argv[2] ?? join(root, 'build/screenshots'));
mkdirSync(folder, { recursive: true });
const shot = (page, name, fullPage = true) => page.screenshot({ path: join(folder, name), fullPage });

const browser = await launch();
try {
  let handle = await openPage(browser);
  await shot(handle.page, 'page-1280.png');
  await handle.page.click('#help');
  await shot(handle.page, 'dialog-1280.png', false);
  await handle.page.click('#close');

  const photo = solidImage('jpeg', 400, 300, 'tan');
  const deep = 'folder/'.repeat(12);
  await intake(handle, [
    ...Array.from({ length: 6 }, (_, i) => file(`photo-${i + 1}.jpg`, photo, 'image/jpeg')),
    zipFile('trip.zip', Array.from({ length: 6 }, (_, i) => ({ name: `${deep}trip-${i + 1}.jpg`, data: photo }))),
    ...Array.from({ length: 10 }, (_, i) => file(`notes-${i + 1}.txt`, 'x')),
  ]);
  await shot(handle.page, 'page-1280-list.png');
  await closePage(handle);

  handle = await openPage(browser, { width: 800, height: 1200 });
  await shot(handle.page, 'page-800.png');
  await closePage(handle);
} finally {
  await browser.close();
}
console.log(`screenshots in ${folder}`);
