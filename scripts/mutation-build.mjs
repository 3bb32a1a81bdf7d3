// Builds the document from the sources a mutation run instrumented (run by
// stryker.config.mjs in its sandbox). Every instrumented script opens with
// the same helper functions; the page's scripts share one global scope, whose
// build refuses a name declared twice, so only the first instrumented script
// the build reads keeps them and the later ones call its.
import { readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parse } from 'acorn';
import { buildFromSources, readSource } from '../page/build.mjs';

const helper = /^stry[A-Za-z]+_[0-9a-f]+$/;

// The helpers' declarations and the one call among them, by position.
function helpersOf(source) {
  return parse(source, { ecmaVersion: 'latest', sourceType: 'script' }).body.filter((node) =>
    (node.type === 'FunctionDeclaration' && helper.test(node.id.name))
    || (node.type === 'ExpressionStatement' && node.expression.type === 'CallExpression'
      && helper.test(node.expression.callee.name ?? '')));
}

let declared = false;
function withHelpersOnce(source) {
  const cuts = helpersOf(source);
  if (!cuts.length) return source;
  if (!declared) {
    declared = true;
    return source;
  }
  let text = source;
  for (const { start, end } of cuts.reverse()) text = text.slice(0, start) + text.slice(end);
  return text;
}

// The sandbox's node_modules come after its build; the checkout's, above it, serve.
const resolve = createRequire(import.meta.url).resolve;
function source(path) {
  if (path.startsWith('node_modules/')) return readFileSync(resolve(path.slice('node_modules/'.length)), 'utf8');
  return path.endsWith('.js') ? withHelpersOnce(readSource(path)) : readSource(path);
}

const out = join(dirname(fileURLToPath(import.meta.url)), '../build/page/cadrix.html');
const html = buildFromSources(source);
mkdirSync(dirname(out), { recursive: true });
writeFileSync(out, html);
