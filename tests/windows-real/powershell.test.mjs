// The Windows check's PowerShell under PowerShell 7 here (scripts/setup.sh
// installs it into .tools/pwsh): every script parses, the rules that need no
// Windows (checks.psm1) give the right answers on files and rectangles made
// here, and run.ps1 refuses to run off Windows, naming what does.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { existsSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { scratch } from '../support/files.mjs';
import { root } from '../support/paths.mjs';

const folder = join(root, 'tests/windows-real');
const pinned = join(root, '.tools/pwsh/pwsh');
const pwsh = existsSync(pinned) ? pinned : 'pwsh';

/** Runs `script` in PowerShell 7 with checks.psm1 imported; its output read as JSON. */
function powerShell(script) {
  const output = execFileSync(pwsh, ['-NoProfile', '-NonInteractive', '-Command',
    `$ErrorActionPreference = 'Stop'; Import-Module '${join(folder, 'checks.psm1')}'; ${script}`], { encoding: 'utf8' });
  return JSON.parse(output);
}

const quoted = (text) => `'${text.replaceAll("'", "''")}'`;

test('every PowerShell file of the Windows check parses in PowerShell 7', () => {
  const files = readdirSync(folder).filter((name) => /\.ps(m?1)$/.test(name)).map((name) => join(folder, name));
  assert.deepEqual(files.map((path) => path.slice(folder.length + 1)).sort(), ['checks.psm1', 'run.ps1']);
  const errors = powerShell(`ConvertTo-Json -InputObject @(foreach ($path in ${files.map(quoted).join(', ')}) {
    $errors = $null
    [void][System.Management.Automation.Language.Parser]::ParseFile($path, [ref]$null, [ref]$errors)
    foreach ($e in $errors) { "$(Split-Path -Leaf $path):$($e.Extent.StartLineNumber): $($e.Message)" }
  })`);
  assert.deepEqual(errors, []);
});

test('the hash of the release against its SHA256SUMS', async (t) => {
  const disk = scratch('ps-hash', t);
  const bytes = randomBytes(4096);
  const exe = disk.put('cadrix.exe', bytes);
  const digest = createHash('sha256').update(bytes).digest('hex');
  const other = 'ab'.repeat(32);
  const rows = [
    { name: 'sha256sum\'s own line', sums: `${digest}  cadrix.exe\n`, matches: true },
    { name: 'upper case, the binary mark, among other files', sums: `${other}  licences.txt\n${digest.toUpperCase()} *cadrix.exe\n`, matches: true },
    { name: 'another digest', sums: `${other}  cadrix.exe\n`, matches: false },
    { name: 'the digest under another name only', sums: `${digest}  Cadrix.exe\n`, error: /names no cadrix\.exe/ },
  ];
  for (const [index, row] of rows.entries()) {
    await t.test(row.name, () => {
      const sums = disk.put(`SHA256SUMS-${index}`, row.sums);
      const script = `try { Test-ReleaseHash -Exe ${quoted(exe)} -Sums ${quoted(sums)} | ConvertTo-Json } catch { @{ error = "$_" } | ConvertTo-Json }`;
      const result = powerShell(script);
      if (row.error) return assert.match(result.error, row.error);
      assert.deepEqual(result, { Expected: row.matches ? digest : other, Actual: digest, Matches: row.matches });
    });
  }
});

test('the page file against the document the exe carries', async (t) => {
  const disk = scratch('ps-page', t);
  const document = Buffer.from('<!doctype html>\n<title>栎盏</title>\n<p>页</p>\n');
  const exe = disk.put('cadrix.exe', Buffer.concat([randomBytes(2000), document, Buffer.of(0), randomBytes(500)]));
  const rows = [
    { name: 'the document, byte for byte', page: document, is: true },
    { name: 'cut short by its last byte', page: document.subarray(0, -1), is: false },
    { name: 'a byte more than the document', page: Buffer.concat([document, Buffer.of(0x0a)]), is: false },
    { name: 'a byte-order mark before it', page: Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), document]), is: false },
    { name: 'its text in UTF-16', page: Buffer.from(document.toString('utf8'), 'utf16le'), is: false },
    { name: 'an older page', page: Buffer.from('<!doctype html>\n<title>旧</title>\n'), is: false },
  ];
  for (const [index, row] of rows.entries()) {
    await t.test(row.name, () => {
      const page = disk.put(`Cadrix-${index}.html`, row.page);
      assert.equal(powerShell(`Test-PageFileIsDocument -PageFile ${quoted(page)} -Exe ${quoted(exe)} | ConvertTo-Json`), row.is);
    });
  }
});

test('the channel the fallback\'s policy asks for is one the machine lacks', async (t) => {
  const rows = [
    { present: [0], channel: 3 },
    { present: [0, 3], channel: 4 },
    { present: [0, 1, 3, 4], channel: 2 },
    { present: [3, 4, 2], channel: 1 },
  ];
  for (const { present, channel } of rows) {
    await t.test(`with ${present.join(', ')} installed`, () => {
      assert.equal(powerShell(`Select-AbsentChannel -Present ${present.join(',')} | ConvertTo-Json`), channel);
    });
  }
  await t.test('with every channel installed', () => {
    const { error } = powerShell(`try { Select-AbsentChannel -Present 0,1,2,3,4 } catch { @{ error = "$_" } | ConvertTo-Json }`);
    assert.match(error, /every WebView2 channel is installed/);
  });
});

test('where the window stands, against the work area and the screen', async (t) => {
  const edges = (left, top, width, height) => ({ Left: left, Top: top, Right: left + width, Bottom: top + height });
  const fullHd = edges(0, 0, 1920, 1080);
  const laptop = edges(0, 0, 1366, 768);
  const rows = [
    { name: '1920 × 1080, centred', window: edges(400, 125, 1120, 830), work: edges(0, 0, 1920, 1040), screen: fullHd, faults: [] },
    { name: '1366 × 768, at the top', window: edges(123, 0, 1120, 780), work: edges(0, 0, 1366, 728), screen: laptop, faults: [] },
    { name: '1366 × 768, centred alone: the caption above the top', window: edges(123, -31, 1120, 830),
      work: edges(0, 0, 1366, 728), screen: laptop, faults: [/title bar is outside the work area: the window's top is -31/] },
    { name: 'below a taskbar at the top', window: edges(123, 40, 1120, 780), work: edges(0, 40, 1366, 728), screen: laptop, faults: [] },
    { name: 'under a taskbar at the top', window: edges(123, 0, 1120, 780), work: edges(0, 40, 1366, 728), screen: laptop,
      faults: [/title bar is outside the work area/] },
    { name: 'fits but hangs below the work area', window: edges(400, 300, 1120, 830), work: edges(0, 0, 1920, 1040), screen: fullHd,
      faults: [/ends at 1130, below its bottom 1040/] },
    { name: 'not centred across the screen', window: edges(0, 125, 1120, 830), work: edges(0, 0, 1920, 1040), screen: fullHd,
      faults: [/not centred across the screen/] },
    { name: '1024 × 768, wider than the screen and centred on it', window: edges(-6, 0, 1036, 780), work: edges(0, 0, 1024, 728),
      screen: edges(0, 0, 1024, 768), faults: [] },
    { name: '1024 × 768, wider and pushed aside', window: edges(0, 0, 1036, 780), work: edges(0, 0, 1024, 728),
      screen: edges(0, 0, 1024, 768), faults: [/wider than the work area and not centred on it/] },
    { name: 'clear of a taskbar on the left', window: edges(200, 35, 1120, 830), work: edges(200, 0, 1200, 900),
      screen: edges(0, 0, 1400, 900), faults: [] },
    { name: 'over a taskbar on the left', window: edges(140, 35, 1120, 830), work: edges(200, 0, 1200, 900),
      screen: edges(0, 0, 1400, 900), faults: [/beyond 200 to 1400/] },
  ];
  const json = (value) => quoted(JSON.stringify(value));
  const results = powerShell(`ConvertTo-Json -Depth 3 -InputObject @(
    foreach ($row in (${json(rows.map(({ window, work, screen }) => ({ window, work, screen })))} | ConvertFrom-Json)) {
      # One JSON array of fault lines a row, however many.
      , (Test-WindowPlacement -Window $row.window -WorkArea $row.work -Screen $row.screen)
    })`);
  for (const [index, row] of rows.entries()) {
    await t.test(row.name, () => {
      const faults = results[index];
      assert.equal(faults.length, row.faults.length, faults.join('; '));
      row.faults.forEach((pattern, at) => assert.match(faults[at], pattern));
    });
  }
});

test('run.ps1 off Windows ends with 2, naming the tests that run here', () => {
  const result = spawnSync(pwsh, ['-NoProfile', '-NonInteractive', '-File', join(folder, 'run.ps1')], { encoding: 'utf8' });
  assert.equal(result.status, 2);
  assert.match(result.stderr, /run\.ps1 checks the exe on Windows; here only its portable parts run/);
});
