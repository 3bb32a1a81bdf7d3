// Loads the engine script exactly as it ships into a fresh vm context.
import { readFileSync } from 'node:fs';
import vm from 'node:vm';

const source = readFileSync(new URL('../../page/engine.js', import.meta.url), 'utf8');

export function loadEngine() {
  const context = vm.createContext({ Blob, TextDecoder, Uint8Array });
  new vm.Script(source, { filename: 'engine.js' }).runInContext(context);
  // Top-level const and function declarations are reachable by name only.
  return new Proxy({}, { get: (_, name) => vm.runInContext(String(name), context) });
}

/** The bytes of a blob made inside the context, as a Buffer outside it. */
export async function bytesOf(blob) {
  return Buffer.from(await blob.arrayBuffer());
}
