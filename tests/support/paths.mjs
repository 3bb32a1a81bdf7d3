// Where the checkout and the built document are, whatever folder a test runs from.
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

export const root = join(dirname(fileURLToPath(import.meta.url)), '../..');
export const documentPath = join(root, 'build/page/cadrix.html');
export const documentUrl = pathToFileURL(documentPath).href;
