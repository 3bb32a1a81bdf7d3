// The host launcher against a hostile machine: odd LocalAppData values, page
// files and folders it cannot use, and a data folder full of traps that it
// must never read.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import {
  closeSync, copyFileSync, mkdirSync, openSync, readdirSync, readFileSync, statSync, symlinkSync, writeFileSync,
} from 'node:fs';
import { join } from 'node:path';

import {
  hostMessage, plantDataFolderTraps, plantHugePageFile, sandbox, folderTree, traceable,
} from '../../support/host.mjs';
import { documentPath } from '../../support/paths.mjs';

const built = readFileSync(documentPath);

// The sandbox's own path needs no encoding, so each URL is the sandbox plus
// the suffix written out here.
const bases = [
  ['.. segments', 'a/b/../../c/./d/..', 'c', '/c/Cadrix/Cadrix.html'],
  ['.. segments that climb to / and back down', `${'../'.repeat(40)}SANDBOX/e`, 'e', '/e/Cadrix/Cadrix.html'],
  ['characters outside the basic plane', '𠀀😀', '𠀀😀', '/%F0%A0%80%80%F0%9F%98%80/Cadrix/Cadrix.html'],
  ['percent-encoded dots, which stay names', '%2e%2e/%2E.', '%2e%2e/%2E.', '/%252e%252e/%252E./Cadrix/Cadrix.html'],
  ['a newline, quotes and a fragment mark', 'a\nb\'"#?', 'a\nb\'"#?', '/a%0Ab%27%22%23%3F/Cadrix/Cadrix.html'],
  ['a path beyond 260 characters', `${'d'.repeat(50)}/`.repeat(6), `${'d'.repeat(50)}/`.repeat(6),
    `${`/${'d'.repeat(50)}`.repeat(6)}/Cadrix/Cadrix.html`],
];

for (const [name, relative, folderBelow, urlSuffix] of bases) {
  test(`LocalAppData with ${name}: the page file and URL are where the rules put them`, (t) => {
    const box = sandbox(t);
    const base = `${box.folder}/${relative.replace('SANDBOX', box.folder.slice(1))}`;
    const result = box.run({ env: { LocalAppData: base } });
    assert.equal(result.status, 0, result.stderr);
    assert.equal(result.stderr, '');
    const pageFile = join(box.folder, folderBelow, 'Cadrix', 'Cadrix.html');
    assert.ok(readFileSync(pageFile).equals(built), 'the page file is the built document');
    assert.deepEqual(box.opened(), [`file://${box.folder}${urlSuffix}`]);
  });
}

// Relative to wherever the program was started, the page file would land
// anywhere and its URL would name another place: such a value counts as unset.
for (const relative of ['relative/local', '../local', '.', '~/local']) {
  test(`a relative LocalAppData (${relative}) gives way to TMPDIR`, (t) => {
    const box = sandbox(t);
    const temporary = join(box.folder, 'tmp');
    const start = join(box.folder, 'start');
    mkdirSync(temporary);
    mkdirSync(start);
    const result = box.run({ env: { LocalAppData: relative, TMPDIR: temporary }, cwd: start });
    assert.equal(result.status, 0, result.stderr);
    assert.ok(readFileSync(join(temporary, 'Cadrix', 'Cadrix.html')).equals(built));
    assert.deepEqual(box.opened(), [`file://${temporary}/Cadrix/Cadrix.html`]);
    assert.deepEqual(readdirSync(box.folder).sort(), ['bin', 'opened', 'start', 'tmp']);
    assert.deepEqual(readdirSync(start), [], 'nothing written in or beside the start folder');
  });
}

// /proc/self/cwd is the launcher's start folder, but the browser's own: the
// page file and its URL must name one folder.
test('LocalAppData through /proc/self: the page file and URL name the real folder', (t) => {
  const box = sandbox(t);
  const start = join(box.folder, 'start');
  mkdirSync(start);
  const result = box.run({ env: { LocalAppData: '/proc/self/cwd' }, cwd: start });
  assert.equal(result.status, 0, result.stderr);
  assert.equal(result.stderr, '');
  assert.ok(readFileSync(join(start, 'Cadrix', 'Cadrix.html')).equals(built));
  assert.deepEqual(box.opened(), [`file://${start}/Cadrix/Cadrix.html`]);
});

test('a folder name with a line break stays on the one failure line', (t) => {
  const box = sandbox(t);
  writeFileSync(join(box.folder, 'a\nb'), 'a file, not a folder');
  const result = box.run({ env: { LocalAppData: join(box.folder, 'a\nb', 'local') } });
  assert.equal(result.status, 0);
  assert.equal(result.stderr,
    hostMessage.notWritten(`${box.folder}/a b/local/Cadrix/Cadrix.html`, `${box.folder}/a b 不是文件夹`));
});

// Each: the line that the page file could not be written and why, exit 0,
// no opener.
const blocked = [
  ['a FIFO stands where the page file goes (opening it would wait for a reader)', '页面文件不是普通文件', (box) => {
    mkdirSync(join(box, 'Cadrix'));
    spawnSync('mkfifo', [join(box, 'Cadrix', 'Cadrix.html')]);
    return box;
  }],
  ['the page file is a running program (the host\'s file in use)', '文件正被运行的程序占用', (box, t) => {
    mkdirSync(join(box, 'Cadrix'));
    const program = join(box, 'Cadrix', 'Cadrix.html');
    copyFileSync('/bin/sleep', program);
    const running = spawn(program, ['30'], { stdio: 'ignore' });
    t.after(() => running.kill());
    try {
      closeSync(openSync(program, 'r+'));
    } catch {
      return box; // ETXTBSY, as the launcher will meet it
    }
    t.skip('this kernel lets a running program be written');
    return null;
  }],
  ['the base lies below a file', (box) => `${box}/plain 不是文件夹`, (box) => {
    writeFileSync(join(box, 'plain'), 'a file, not a folder');
    return join(box, 'plain', 'local');
  }],
  ['the base is in a place where no folder can be made', '无法创建文件夹 /proc/cadrix-absent：路径不存在',
    () => '/proc/cadrix-absent/local'],
  ['a folder name is longer than the system allows', (box) => `无法创建文件夹 ${box}/${'n'.repeat(300)}：名称过长`,
    (box) => join(box, 'n'.repeat(300))],
];

for (const [name, reason, arrange] of blocked) {
  test(`says so and exits 0 when ${name}`, (t) => {
    const box = sandbox(t);
    const base = arrange(box.folder, t);
    if (base === null) return;
    const result = box.run({ env: { LocalAppData: base } });
    assert.equal(result.error, undefined, 'the launcher ended by itself');
    assert.equal(result.status, 0);
    const why = typeof reason === 'function' ? reason(box.folder) : reason;
    assert.equal(result.stderr, hostMessage.notWritten(join(base, 'Cadrix', 'Cadrix.html'), why));
    assert.deepEqual(box.opened(), []);
  });
}

// Traps in ⟨base⟩/Cadrix. None may change what the run does, and all but
// the page file stay as they were.
const plants = [
  ['a huge page file of garbage', (folder) => plantHugePageFile(join(folder, 'Cadrix.html'))],
  ['a data folder of traps', (folder) => plantDataFolderTraps(join(folder, 'WebView2'))],
  ['a FIFO as the data folder', (folder) => spawnSync('mkfifo', [join(folder, 'WebView2')])],
  ['a symbolic link to / as the data folder', (folder) => symlinkSync('/', join(folder, 'WebView2'))],
  ['a FIFO and links by the names of a killed start\'s new page file', (folder) => {
    spawnSync('mkfifo', [join(folder, '.Cadrix.html-0000f1f0')]);
    symlinkSync('/etc/passwd', join(folder, '.Cadrix.html-00001111'));
    symlinkSync('.', join(folder, '.Cadrix.html-00002222'));
  }],
];

/** The page folder's tree but the page file. */
function pageFolderTree(folder) {
  const { 'Cadrix.html': _, ...rest } = folderTree(folder);
  return rest;
}

/**
 * The traced launcher's opens of `folder` or anything in it that could read
 * (not write-only, not O_PATH), but the listing of `folder` itself, where a
 * start looks for the new page files of killed ones: the trace names a
 * relative path by the folder it was opened in.
 */
function readOpens(trace, folder) {
  const opens = readFileSync(trace, 'utf8').split('\n').map((line) =>
    line.match(/^(?:open|openat|openat2|creat)\((?:[^<,]*<([^>]*)>, )?"([^"]*)", ([A-Z_|]+)/));
  assert.ok(opens.some(Boolean), 'the trace lists opens');
  return opens.filter(Boolean)
    .map(([line, at, name, flags]) => ({ line, path: name.startsWith('/') ? name : `${at}/${name}`, flags }))
    .filter(({ path, flags }) => (path === folder || path.startsWith(`${folder}/`)) && !/O_WRONLY|O_PATH/.test(flags))
    .filter(({ path, flags }) => !(path === `${folder}/.` && /O_DIRECTORY/.test(flags)))
    .map(({ line }) => line);
}

for (const [name, plant] of plants) {
  test(`never reads the data folder back: ${name} changes nothing`, (t) => {
    const box = sandbox(t);
    const pageFolder = join(box.folder, 'Cadrix');
    const pageFile = join(pageFolder, 'Cadrix.html');
    mkdirSync(pageFolder, { mode: 0o700 });
    plant(pageFolder);
    const before = pageFolderTree(pageFolder);
    const trace = join(box.folder, 'trace');
    const result = box.run({ env: { LocalAppData: box.folder }, traceTo: traceable ? trace : undefined });
    assert.equal(result.error, undefined, 'the launcher ended by itself');
    assert.equal(result.status, 0, result.stderr);
    assert.equal(result.stderr, '');
    assert.equal(statSync(pageFile).size, built.length);
    assert.ok(readFileSync(pageFile).equals(built), 'the page file holds the document\'s bytes only');
    assert.deepEqual(box.opened(), [`file://${pageFile}`]);
    assert.deepEqual(pageFolderTree(pageFolder), before);
    if (traceable) assert.deepEqual(readOpens(trace, pageFolder), []);
  });
}
