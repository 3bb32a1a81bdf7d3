// Joins markup, style, the ZIP library, the page's scripts and the licence
// notices into the one self-contained document that the launcher embeds.
// How large the view may take it is the launcher's rule, counted where it
// embeds the document (launcher/core/embed-document.mjs).
import { readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import vm from 'node:vm';
import { fileURLToPath } from 'node:url';
import globals from 'globals';
import { globalsMadeBy, refuseSharedNames } from './shared-scope.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, '..');

export function escapeHtml(text) {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

function fill(markup, marker, content) {
  const at = markup.indexOf(marker);
  if (at < 0 || markup.indexOf(marker, at + 1) >= 0) {
    throw new Error(`the markup must hold ${marker} exactly once`);
  }
  return markup.slice(0, at) + content + markup.slice(at + marker.length);
}

/**
 * @param {{markup: string, style: string, licences: string,
 *          scripts: {name: string, source: string}[]}} parts
 * @returns {string} the document
 */
export function buildDocument({ markup, style, licences, scripts }) {
  for (const { name, source } of scripts) {
    // Inside a script element the HTML parser ends the script at "</script",
    // whatever the letter case.
    if (/<\/script/i.test(source)) throw new Error(`${name} holds a </script sequence`);
    // After "<!--", a later "<script" puts the parser in its double-escaped
    // state, where our own closing tag no longer ends the script.
    if (source.includes('<!--')) throw new Error(`${name} holds a <!-- sequence`);
  }
  if (style.includes('</')) throw new Error('the style sheet holds a </ sequence');
  let html = markup;
  html = fill(html, '<!-- @style -->', `<style>\n${style}</style>`);
  html = fill(html, '<!-- @licences -->', escapeHtml(licences));
  html = fill(html, '<!-- @scripts -->',
    scripts.map(({ source }) => `<script>\n${source}\n</script>`).join('\n'));
  if (html.includes('\0')) throw new Error('the document would hold a NUL character');
  if (html.charCodeAt(0) === 0xfeff) throw new Error('the document would start with a byte-order mark');
  if (/[\ud800-\udfff]/u.test(html.replace(/[\ud800-\udbff][\udc00-\udfff]/g, ''))) {
    throw new Error('the document holds a lone surrogate, which has no UTF-8 form');
  }
  return html;
}

export function readSource(path) {
  let bytes;
  try {
    bytes = readFileSync(join(root, path));
  } catch (error) {
    if (error.code === 'ENOENT' && path.startsWith('node_modules/')) throw new Error(`${path} is missing; run make setup`);
    throw error;
  }
  // fatal: a stray non-UTF-8 byte in a source file must stop the build
  return new TextDecoder('utf-8', { fatal: true, ignoreBOM: false }).decode(bytes);
}

// What the markup states of the scripts' records and limits, by marker: the
// endings the file chooser offers, the DPI field's bound and the help's figures.
const markupFigures = `({
  accept: [...formats.flatMap((format) => format.names), ...archiveNames].join(','),
  maxDpi: String(maxDpi),
  cmPerInch: String(cmPerInch),
  maxItems: String(maxItems),
  maxTotalMB: String(maxTotalBytes / MB),
  maxImageMB: String(maxImageBytes / MB),
  maxSide: grouped(maxSide),
  maxArea: grouped(maxArea / 10000),
})`;

/** The markup's figures, worked out by the engine, the archive rules and the controller's rules. */
export function figuresOf(engine, archive, rules) {
  const context = vm.createContext({ TextDecoder });
  for (const source of [engine, archive, rules]) vm.runInContext(source, context);
  return { ...vm.runInContext(markupFigures, context) };
}

/** @param {(path: string) => string} [read] the text of a file of the checkout */
export function buildFromSources(read = readSource) {
  const library = read('node_modules/jszip/dist/jszip.min.js');
  const engine = read('page/engine.js');
  const archive = read('page/archive.js');
  const rules = read('page/rules.js');
  const controller = read('page/controller.js');
  refuseSharedNames([
    { name: 'jszip.min.js', source: library, globals: globalsMadeBy(library) },
    { name: 'engine.js', source: engine },
    { name: 'archive.js', source: archive },
    { name: 'rules.js', source: rules },
    { name: 'controller.js', source: controller },
  ], new Set([...Object.keys(globals.browser), ...Object.keys(globals.builtin)]));
  const figures = Object.entries(figuresOf(engine, archive, rules));
  return buildDocument({
    markup: figures.reduce((markup, [name, text]) => fill(markup, `<!-- @${name} -->`, text), read('page/index.html')),
    style: read('page/style.css'),
    licences: read('page/licences.txt'),
    scripts: [
      { name: 'jszip.min.js', source: library },
      { name: 'engine.js', source: engine },
      // The archive rules and the controller's rules open the controller's script.
      { name: 'archive.js + rules.js + controller.js', source: `${archive}\n${rules}\n${controller}` },
    ],
  });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const out = process.argv[2] ?? join(root, 'build/page/cadrix.html');
  try {
    const html = buildFromSources();
    mkdirSync(dirname(out), { recursive: true });
    writeFileSync(out, html);
    console.log(`built ${out} (${Buffer.byteLength(html)} bytes)`);
  } catch (error) {
    console.error(`page build failed: ${error.message}`);
    process.exit(1);
  }
}
