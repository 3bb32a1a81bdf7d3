// The program's icon is the page's own logo, the first drawing in its header,
// written out as a standalone SVG: one drawing for the page, the menu and the
// window. Usage: node packaging/linux/icon.mjs OUT.svg
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '../..');

/** The logo of `markup` as an SVG document of its drawing's own size. */
export function logoSvg(markup) {
  const header = markup.match(/<header>([\s\S]*?)<\/header>/);
  const logo = header?.[1].match(/<svg\b([^>]*)>([\s\S]*?)<\/svg>/);
  if (!logo) throw new Error('the page\'s header holds no logo drawing');
  const viewBox = logo[1].match(/\bviewBox="0 0 (\d+) (\d+)"/);
  if (!viewBox) throw new Error('the logo has no viewBox from 0 0');
  const [, width, height] = viewBox;
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}">`
    + `${logo[2]}</svg>\n`;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  writeFileSync(process.argv[2], logoSvg(readFileSync(join(root, 'page/index.html'), 'utf8')));
}
