// Per function of the page's scripts, how many mutants of make mutate's last
// run lived (survived, or reached by no test) out of how many, and what each
// living one changed: node scripts/mutation-report.mjs [report.json]
import { readFileSync } from 'node:fs';
import { parse } from 'acorn';

const report = JSON.parse(readFileSync(process.argv[2] ?? 'build/mutation/mutation.json', 'utf8'));
const living = new Set(['Survived', 'NoCoverage']);

// Each named function with its span; a mutant belongs to the innermost.
function functionsOf(source) {
  const found = [];
  const add = (name, { start, end }) => found.push({ name, start, end });
  const visit = (node) => {
    if (!node || typeof node.type !== 'string') return;
    if (node.type === 'FunctionDeclaration') add(node.id.name, node);
    if (node.type === 'VariableDeclarator' && /Function/.test(node.init?.type ?? '')) add(node.id.name, node.init);
    if (node.type === 'Property' && /Function/.test(node.value.type) && node.key.name) add(node.key.name, node.value);
    for (const value of Object.values(node)) {
      for (const child of Array.isArray(value) ? value : [value]) if (child && typeof child === 'object') visit(child);
    }
  };
  visit(parse(source, { ecmaVersion: 'latest', sourceType: 'script' }));
  return found;
}

function offsetOf(source, { line, column }) {
  let at = 0;
  for (let n = 1; n < line; n++) at = source.indexOf('\n', at) + 1;
  return at + column - 1;
}

for (const [path, { source, mutants }] of Object.entries(report.files)) {
  const functions = functionsOf(source);
  const byFunction = new Map();
  for (const mutant of mutants) {
    const at = offsetOf(source, mutant.location.start);
    const owner = functions.filter((f) => f.start <= at && at < f.end).sort((x, y) => (x.end - x.start) - (y.end - y.start))[0];
    const name = owner?.name ?? '(top level)';
    if (!byFunction.has(name)) byFunction.set(name, { total: 0, living: [] });
    const entry = byFunction.get(name);
    entry.total++;
    if (living.has(mutant.status)) entry.living.push(mutant);
  }
  const total = mutants.length;
  const alive = mutants.filter((m) => living.has(m.status)).length;
  console.log(`\n${path}: ${alive} of ${total} alive`);
  for (const [name, { total: count, living: alive }] of byFunction) {
    if (!alive.length) continue;
    console.log(`  ${name}: ${alive.length} of ${count}`);
    for (const m of alive) {
      const { line, column } = m.location.start;
      const what = (m.replacement ?? '').replace(/\s+/g, ' ').slice(0, 70);
      console.log(`    ${line}:${column} ${m.mutatorName}${m.status === 'NoCoverage' ? ' (no test reaches it)' : ''}: ${what}`);
    }
  }
}
