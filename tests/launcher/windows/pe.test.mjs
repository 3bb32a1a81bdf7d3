// The executable's own facts, read with mingw's objdump.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { test } from 'node:test';

import { exePath } from '../../support/wine.mjs';

const objdump = (flag) => execFileSync('x86_64-w64-mingw32-objdump', [flag, exePath], { encoding: 'utf8' });

// Every one ships with Windows; nothing from the toolchain (libstdc++-6,
// libgcc_s, libwinpthread-1) may be needed beside the exe.
const shippedWithWindows = new Set([
  'kernel32.dll', 'user32.dll', 'ole32.dll', 'shell32.dll', 'advapi32.dll', 'msvcrt.dll', 'ucrtbase.dll',
]);

test('cadrix.exe is an x86-64 GUI program with no resources, importing only DLLs that ship with Windows', () => {
  const headers = objdump('-p');
  assert.match(objdump('-f'), /file format pei-x86-64/);
  assert.match(headers, /^Magic\s+020b\s+\(PE32\+\)$/m);
  assert.match(headers, /^Subsystem\s+00000002\s+\(Windows GUI\)$/m);
  assert.match(headers, /^Entry 2 0+ 0+ Resource Directory/m, 'an empty resource directory');
  assert.doesNotMatch(objdump('-h'), /\.rsrc/);
  const imported = [...headers.matchAll(/DLL Name: (\S+)/g)].map((match) => match[1].toLowerCase());
  assert.ok(imported.includes('kernel32.dll') && imported.includes('user32.dll'));
  for (const dll of imported) assert.ok(shippedWithWindows.has(dll) || dll.startsWith('api-ms-win-crt-'), `${dll} ships with Windows`);
});
