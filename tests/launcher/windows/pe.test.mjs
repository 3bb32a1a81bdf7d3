// The executable's own facts, read with mingw's objdump.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';

import { exePath } from '../../support/wine.mjs';

const objdump = (flag) => execFileSync('x86_64-w64-mingw32-objdump', [flag, exePath], { encoding: 'utf8' });

// Every one ships with Windows as a KnownDLL, which Windows maps from the
// system folder whatever the search order: nothing from the toolchain
// (libstdc++-6, libgcc_s, libwinpthread-1) and nothing looked up beside the
// exe (shell32, whose imports are not all KnownDLLs, is loaded at the call).
const knownDlls = new Set(['kernel32.dll', 'user32.dll', 'ole32.dll', 'advapi32.dll', 'msvcrt.dll']);

test('cadrix.exe is an x86-64 GUI program with no resources, importing only KnownDLLs', () => {
  const headers = objdump('-p');
  assert.match(objdump('-f'), /file format pei-x86-64/);
  assert.match(headers, /^Magic\s+020b\s+\(PE32\+\)$/m);
  assert.match(headers, /^Subsystem\s+00000002\s+\(Windows GUI\)$/m);
  assert.match(headers, /^Entry 2 0+ 0+ Resource Directory/m, 'an empty resource directory');
  assert.doesNotMatch(objdump('-h'), /\.rsrc/);
  const imported = [...headers.matchAll(/DLL Name: (\S+)/g)].map((match) => match[1].toLowerCase());
  assert.ok(imported.includes('kernel32.dll') && imported.includes('user32.dll'));
  for (const dll of imported) assert.ok(knownDlls.has(dll), `${dll} is a KnownDLL`);
});

// IMAGE_LOAD_CONFIG_DIRECTORY64: Size at 0, DependentLoadFlags at 78,
// SecurityCookie at 88. LOAD_LIBRARY_SEARCH_SYSTEM32 is 0x800.
test('cadrix.exe has a load configuration that resolves its imports from the system folder alone', () => {
  const headers = objdump('-p');
  const entry = headers.match(/^Entry a ([0-9a-f]+) ([0-9a-f]+) Load Configuration Directory$/m);
  assert.ok(entry, 'a load configuration entry');
  const [rva, size] = [parseInt(entry[1], 16), parseInt(entry[2], 16)];
  assert.ok(rva > 0 && size >= 80, `the entry points at a structure that holds DependentLoadFlags (${entry[0]})`);

  const imageBase = parseInt(headers.match(/^ImageBase\s+([0-9a-f]+)$/m)[1], 16);
  const sections = [...objdump('-h').matchAll(/^\s*\d+\s+(\S+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)/gm)]
    .map(([, name, length, vma, fileOffset]) => ({
      name, length: parseInt(length, 16), rva: parseInt(vma, 16) - imageBase, fileOffset: parseInt(fileOffset, 16),
    }));
  const section = sections.find((s) => rva >= s.rva && rva + size <= s.rva + s.length);
  assert.ok(section, 'the structure lies in one section');
  const exe = readFileSync(exePath);
  const at = section.fileOffset + rva - section.rva;
  assert.equal(exe.readUInt32LE(at), size, 'the structure\'s own size is the entry\'s');
  assert.equal(exe.readUInt16LE(at + 78), 0x800, 'DependentLoadFlags: LOAD_LIBRARY_SEARCH_SYSTEM32');
  assert.equal(exe.readBigUInt64LE(at + 88), 0n, 'no security cookie for the loader to set');

  // The header's checksum covers the patched entry.
  exe.writeUInt32LE(0, (exe.readUInt32LE(0x3c) + 24) + 64);
  let sum = 0;
  for (let i = 0; i < exe.length; i += 2) {
    sum += i + 1 < exe.length ? exe.readUInt16LE(i) : exe[i];
    sum = (sum & 0xffff) + (sum >>> 16);
  }
  sum = (sum & 0xffff) + (sum >>> 16);
  assert.equal(parseInt(headers.match(/^CheckSum\s+([0-9a-f]+)$/m)[1], 16), (sum + exe.length) >>> 0);
});
