// Loads the page's scripts exactly as they ship into fresh vm contexts.
import { readFileSync } from 'node:fs';
import vm from 'node:vm';
import { mutationGlobals } from './mutation.mjs';

const read = (path) => readFileSync(new URL(`../../${path}`, import.meta.url), 'utf8');
const engineSource = read('page/engine.js');

// Top-level const and function declarations are reachable by name only.
const byName = (context) => new Proxy({}, { get: (_, name) => vm.runInContext(String(name), context) });

export function loadEngine() {
  const context = vm.createContext({ Blob, TextDecoder, Uint8Array, ...mutationGlobals() });
  new vm.Script(engineSource, { filename: 'engine.js' }).runInContext(context);
  return byName(context);
}

// Node has none; the archive rules read a picked file through one.
class FileReader {
  readAsArrayBuffer(blob) {
    blob.arrayBuffer().then((result) => {
      this.result = result;
      this.onload();
    }, (error) => {
      this.error = error;
      this.onerror();
    });
  }
}

/**
 * The controller's rules with the engine and the archive rules they call,
 * in one context, as the document runs them.
 */
export function loadRules() {
  const context = vm.createContext({ Blob, FileReader, TextDecoder, Uint8Array, ...mutationGlobals() });
  for (const name of ['engine.js', 'archive.js', 'rules.js']) {
    new vm.Script(read(`page/${name}`), { filename: name }).runInContext(context);
  }
  return byName(context);
}

/**
 * The archive rules with the ZIP library as the page ships it, in one
 * context, as the document runs them; `context.JSZip` is the library.
 */
export function loadArchiveRules() {
  const context = vm.createContext({
    Blob, FileReader, TextDecoder, Uint8Array, setTimeout, setImmediate, clearImmediate, ...mutationGlobals(),
  });
  new vm.Script(read('node_modules/jszip/dist/jszip.min.js'), { filename: 'jszip.min.js' }).runInContext(context);
  new vm.Script(read('page/archive.js'), { filename: 'archive.js' }).runInContext(context);
  return byName(context);
}

/** The bytes of a blob made inside the context, as a Buffer outside it. */
export async function bytesOf(blob) {
  return Buffer.from(await blob.arrayBuffer());
}
