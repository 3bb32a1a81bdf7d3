// The page's scripts are classic scripts: their top-level names share one
// global scope with the library's and the browser's. A second declaration
// of a name silently replaces the first for every script, far from its
// cause, so the build refuses one.
import { parse } from 'acorn';
import { analyze } from 'eslint-scope';
import vm from 'node:vm';

/**
 * The names a script declares at its top level, each with the lines of its
 * declarations, and the names it reads without declaring them anywhere.
 */
function topLevel(source) {
  const ast = parse(source, { ecmaVersion: 'latest', sourceType: 'script', locations: true, ranges: true });
  const scope = analyze(ast, { ecmaVersion: 2022, sourceType: 'script' }).globalScope;
  const declared = new Map(scope.variables.map((variable) =>
    [variable.name, variable.defs.map((def) => def.name.loc.start.line)]));
  const read = new Set(scope.through.map((reference) => reference.identifier.name)
    .filter((name) => !declared.has(name)));
  return { declared, read };
}

/** The globals a library makes when it runs: JSZip puts its own on the global object rather than declaring it. */
export function globalsMadeBy(source) {
  const context = vm.createContext({});
  vm.runInContext(source, context);
  return Object.keys(context);
}

/**
 * Throws, naming every name and where it stands, when a top-level name is
 * declared twice among the scripts (in one or in two); when a script
 * declares a name that an earlier script reads as a global: the library's,
 * the browser's, or a later script's, which the earlier ones may not reach;
 * or when a script declares a name of the browser's that a later one reads.
 * @param {{name: string, source: string, globals?: string[]}[]} scripts in
 *   the order they run; `globals` are names a script makes other than by
 *   declaring them
 * @param {Set<string>} browser the names the browser's global scope holds
 */
export function refuseSharedNames(scripts, browser = new Set()) {
  const places = new Map(); // name → where it is declared
  const readBy = new Map(); // name → the first script that reads it as a global
  const faults = [];
  for (const { name: file, source, globals = [] } of scripts) {
    let names;
    try {
      names = topLevel(source);
    } catch (error) {
      throw new Error(`${file} does not parse: ${error.message}`);
    }
    // Line 0: made when the script runs, at no line of its own.
    for (const name of globals) names.declared.set(name, [...(names.declared.get(name) ?? []), 0]);
    for (const [name, lines] of names.declared) {
      const here = lines.map((line) => (line ? `${file}:${line}` : file));
      places.set(name, [...(places.get(name) ?? []), ...here]);
      if (readBy.has(name)) faults.push(`${name} (${here.join(', ')}) is a global ${readBy.get(name)} reads`);
    }
    for (const name of names.read) {
      if (places.has(name)) {
        if (browser.has(name)) faults.push(`${name} (${places.get(name).join(', ')}) hides the browser's, which ${file} reads`);
      } else if (!readBy.has(name)) {
        readBy.set(name, file);
      }
    }
  }
  for (const [name, where] of places) {
    if (where.length > 1) faults.push(`${name} is declared more than once (${where.join(', ')})`);
  }
  if (faults.length > 0) {
    throw new Error(`the page's scripts share one global scope, and a name in it would stand for two things: ${faults.join('; ')}`);
  }
}
