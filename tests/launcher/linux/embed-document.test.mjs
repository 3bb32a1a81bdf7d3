// The build step that compiles the page into the launcher refuses what the
// view could not take.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { scratch } from '../../support/files.mjs';
import { root } from '../../support/paths.mjs';

const script = join(root, 'launcher/core/embed-document.mjs');

function embed(t, bytes) {
  const folder = scratch('embed', t).dir;
  const input = join(folder, 'page.html');
  const output = join(folder, 'document.cpp');
  writeFileSync(input, bytes);
  const result = spawnSync(process.execPath, [script, input, output], { encoding: 'utf8' });
  return { ...result, source: () => readFileSync(output, 'utf8') };
}

test('writes every byte, multi-byte characters included, as the array', (t) => {
  const result = embed(t, Buffer.from('<p>栎</p>\n', 'utf8'));
  assert.equal(result.status, 0, result.stderr);
  // 栎 is E6 A0 8E in UTF-8.
  assert.match(result.source(), /\{\n  60,112,62,230,160,142,60,47,112,62,10,\n  0\};/);
});

test('takes a page of exactly 2 MB as UTF-16', (t) => {
  const result = embed(t, Buffer.from('a'.repeat(1024 * 1024)));
  assert.equal(result.status, 0, result.stderr);
});

const refusals = [
  { name: 'invalid UTF-8', bytes: Buffer.from([0x3c, 0xc3, 0x28, 0x3e]), reason: /not valid UTF-8/ },
  { name: 'a NUL byte', bytes: Buffer.from('<p>\0</p>'), reason: /NUL byte at offset 3/ },
  { name: 'a byte-order mark', bytes: Buffer.from('\ufeff<p></p>', 'utf8'), reason: /byte-order mark/ },
  { name: 'more than 2 MB as UTF-16', bytes: Buffer.from('a'.repeat(1024 * 1024 + 1)), reason: /above 2 MB/ },
];

for (const { name, bytes, reason } of refusals) {
  test(`refuses a page with ${name}`, (t) => {
    const result = embed(t, bytes);
    assert.equal(result.status, 1);
    assert.match(result.stderr, reason);
  });
}
