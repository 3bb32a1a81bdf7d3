// The page's downloads through the Linux window facility: where they land,
// under which name, and what a download that cannot be written leaves.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { closeWindow, startProgram, privateHome, startDesktop } from '../../support/desktop.mjs';
import { waitFor, waitForWindow } from '../../support/screen.mjs';
import { configureDownloads, downloadScript, harness, harnessTitle, writeDocument } from './facility.mjs';

const display = await startDesktop();
const everyByte = Buffer.from(Array.from({ length: 1024 }, (_, index) => index % 256));

test('saves a download under the page\'s name, and beside it with a counter on the next run', async (t) => {
  const desk = privateHome(t, display);
  const folder = configureDownloads(desk.home);
  const document = writeDocument(desk.folder, 'download.html', downloadScript('栎盏-2张.zip', everyByte));
  for (const expected of [['栎盏-2张.zip'], ['栎盏-2张 (2).zip', '栎盏-2张.zip']]) {
    const program = startProgram(t, harness, [document], desk.env);
    const window = await waitForWindow(display, harnessTitle);
    await waitFor(expected.at(0), () => readdirSync(folder).length === expected.length);
    await closeWindow(display, window);
    const { code, stderr } = await program.exited;
    assert.equal(code, 0, stderr);
    // readdir lists hidden names too: no part file stays behind.
    assert.deepEqual(readdirSync(folder).sort(), expected);
    for (const name of expected) {
      assert.ok(readFileSync(join(folder, name)).equals(everyByte), name);
      // As any new file: 0666 less the umask, which the test passes on.
      assert.equal(statSync(join(folder, name)).mode & 0o777, 0o666 & ~process.umask(), name);
    }
  }
});

test('a name with folders in it lands in the download folder by its last part', async (t) => {
  const desk = privateHome(t, display);
  const folder = configureDownloads(desk.home);
  const document = writeDocument(desk.folder, 'download.html', downloadScript('../../逃逸/照片.jpg', everyByte));
  const program = startProgram(t, harness, [document], desk.env);
  const window = await waitForWindow(display, harnessTitle);
  await waitFor('the download', () => readdirSync(folder).length > 0);
  await closeWindow(display, window);
  assert.equal((await program.exited).code, 0);
  assert.deepEqual(readdirSync(folder), ['照片.jpg']);
  assert.deepEqual(readdirSync(desk.home).sort(), ['.config', '下载']);
});

// A tmpfs over the download folder in a mount namespace of the test's own:
// read-only, or too small for the download. Root writes through any mode
// bits, so a folder's mode alone would not refuse the write.
const namespaces = spawnSync('unshare', ['--user', '--map-root-user', '--mount', 'true']).status === 0;
const unwritable = [
  { what: 'is read-only', options: 'ro', bytes: everyByte, reason: 'Read-only file system' },
  { what: 'fills up half-way', options: 'size=16k', bytes: Buffer.alloc(256 * 1024, 7), reason: '写入未能完成' },
];

// GLib's own records from the engine's processes (such as the accessibility
// bus, which Xvfb lacks) are not the program's messages.
const ownLines = (stderr) => stderr.split('\n').filter((line) => line !== '' && !/^(\*\* )?\(\S+:\d+\): /.test(line));

for (const { what, options, bytes, reason } of unwritable) {
  test(`a download folder that ${what} keeps no partial file and says so in one line`,
    { skip: !namespaces && 'unshare cannot make a user and mount namespace here' }, async (t) => {
      const desk = privateHome(t, display);
      const folder = configureDownloads(desk.home);
      const document = writeDocument(desk.folder, 'download.html', downloadScript('大图.png', bytes));
      const script = 'mount -t tmpfs -o "$1" cadrix "$2" && "$3" "$4"; status=$?; echo left:; ls -A "$2"; exit $status';
      const program = startProgram(t, 'unshare',
        ['--user', '--map-root-user', '--mount', 'sh', '-c', script, 'sh', options, folder, harness, document], desk.env);
      const window = await waitForWindow(display, harnessTitle);
      await program.until(() => ownLines(program.stderr()).length > 0, 'the message');
      await closeWindow(display, window);
      const { code, stderr } = await program.exited;
      assert.equal(code, 0, stderr);
      assert.deepEqual(program.lines.slice(program.lines.indexOf('left:') + 1), []);
      const lines = ownLines(stderr);
      assert.equal(lines.length, 1, stderr);
      assert.equal(lines[0], `栎盏: 无法把“大图.png”保存到 ${folder}：${reason}`);
    });
}
