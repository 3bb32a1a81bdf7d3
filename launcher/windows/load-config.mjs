// Points the exe's PE header at its load configuration, the structure
// load_config.cpp defines as _load_config_used, and writes the header's
// checksum again: GNU ld 2.40 fills neither from the symbol. A linker that
// already filled the entry is left alone.
//   node load-config.mjs EXE MAP
import { readFileSync, writeFileSync } from 'node:fs';

const [exePath, mapPath] = process.argv.slice(2);
const fail = (message) => {
  console.error(`load-config.mjs: ${exePath}: ${message}`);
  process.exit(1);
};

const exe = readFileSync(exePath);
const header = exe.readUInt32LE(0x3c);
if (exe.readUInt32LE(header) !== 0x4550) fail('no PE signature');
const optional = header + 24;
if (exe.readUInt16LE(optional) !== 0x20b) fail('not PE32+');
const imageBase = exe.readBigUInt64LE(optional + 24);
const checksumAt = optional + 64;
const loadConfigEntry = optional + 112 + 10 * 8;

const symbol = readFileSync(mapPath, 'utf8').match(/^\s+0x([0-9a-f]+)\s+_load_config_used$/m);
if (!symbol) fail('the link map names no _load_config_used');
const rva = Number(BigInt(`0x${symbol[1]}`) - imageBase);

// The structure's first field is its size, which the entry repeats.
const sectionCount = exe.readUInt16LE(header + 6);
const sections = optional + exe.readUInt16LE(header + 20);
let size;
for (let i = 0; i < sectionCount; ++i) {
  const at = sections + 40 * i;
  const [virtualSize, virtualAddress, , rawPointer] = [8, 12, 16, 20].map((offset) => exe.readUInt32LE(at + offset));
  if (rva >= virtualAddress && rva + 4 <= virtualAddress + virtualSize) size = exe.readUInt32LE(rawPointer + rva - virtualAddress);
}
if (size === undefined) fail('_load_config_used lies in no section');

const [filledRva, filledSize] = [exe.readUInt32LE(loadConfigEntry), exe.readUInt32LE(loadConfigEntry + 4)];
if (filledRva !== 0 || filledSize !== 0) {
  if (filledRva !== rva || filledSize !== size) fail('the linker made another load configuration');
  process.exit(0);
}
exe.writeUInt32LE(rva, loadConfigEntry);
exe.writeUInt32LE(size, loadConfigEntry + 4);

// The PE checksum: 16-bit sums with the carry folded back, over the file
// with the checksum field as zero, plus the file's length.
exe.writeUInt32LE(0, checksumAt);
let sum = 0;
for (let at = 0; at < exe.length; at += 2) {
  sum += at + 1 < exe.length ? exe.readUInt16LE(at) : exe[at];
  sum = (sum & 0xffff) + (sum >>> 16);
}
sum = (sum & 0xffff) + (sum >>> 16);
exe.writeUInt32LE((sum + exe.length) >>> 0, checksumAt);
writeFileSync(exePath, exe);
