// The Linux window's downloads on disks a user plugs in or mounts: FAT16,
// FAT32 and exFAT images through Debian's FUSE drivers, which can neither
// rename without replacing nor make hard links, and exFAT's showing every
// entry as 0777; and a disk whose driver stops answering.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  click, closeWindow, expectedColours, privateHome, settledColours, startDesktop, startProgram,
} from '../../support/desktop.mjs';
import { cannotMount, mountDisk } from '../../support/disks.mjs';
import { hostBinary } from '../../support/host.mjs';
import { waitForWindow, windowsNamed } from '../../support/screen.mjs';
import { configureDownloads, downloadScript, harness, harnessTitle, writeDocument } from './facility.mjs';

const display = await startDesktop();
const limit = { timeout: 120_000, skip: cannotMount };
const bytes = Buffer.from(Array.from({ length: 300_000 }, (_, index) => (index * 7) % 256));
const notices = (program) => program.lines.filter((line) => line.startsWith('notice '));

/** Runs the harness on a document that downloads `name` into `folder`; gives its notices once one comes. */
async function download(t, folder, name, what = bytes) {
  const desk = privateHome(t, display);
  configureDownloads(desk.home, folder);
  const document = writeDocument(desk.folder, 'download.html', downloadScript(name, what));
  const program = startProgram(t, harness, [document], desk.env);
  const window = await waitForWindow(display, harnessTitle);
  await program.until(() => notices(program).length > 0, 'the notice');
  await closeWindow(display, window);
  const { code, stderr } = await program.exited;
  assert.equal(code, 0, stderr);
  return notices(program);
}

// fusefat takes no name beyond ASCII; exFAT's driver takes the page's own.
for (const [kind, name, numbered] of [
  ['FAT16', 'photos.zip', 'photos (2).zip'], ['FAT32', 'photos.zip', 'photos (2).zip'],
  ['exFAT', '栎盏-2张.zip', '栎盏-2张 (2).zip'],
]) {
  test(`on ${kind}, a download is saved under its name, then numbered beside it, and nothing else is left`, limit,
    async (t) => {
      const { mountPoint } = await mountDisk(t, kind);
      for (const [saved, expected] of [[name, [name]], [numbered, [numbered, name]]]) {
        assert.deepEqual(await download(t, mountPoint, name), [`notice info 已保存“${saved}”到 ${mountPoint}。`]);
        assert.deepEqual(readdirSync(mountPoint).sort(), expected.sort());
      }
      for (const each of readdirSync(mountPoint)) assert.ok(readFileSync(join(mountPoint, each)).equals(bytes), each);
    });
}

const refused = [
  { what: 'is read-only', kind: 'FAT16', readOnly: true, name: 'a.png', reason: '磁盘为只读' },
  { what: 'refuses the name', kind: 'FAT16', name: '照片.png', reason: '磁盘不接受这个文件名' },
  {
    what: 'fills up half-way', kind: 'exFAT', size: 4, name: 'a.zip', written: Buffer.alloc(6 * 1024 * 1024, 5),
    reason: '磁盘空间不足',
  },
];
for (const { what, kind, readOnly, size, name, written, reason } of refused) {
  test(`a ${kind} disk that ${what}: the notice gives the true reason and nothing is left`, limit, async (t) => {
    const { mountPoint } = await mountDisk(t, kind, { readOnly, size });
    assert.deepEqual(await download(t, mountPoint, name, written),
      [`notice error 无法把“${name}”保存到 ${mountPoint}：${reason}。`]);
    assert.deepEqual(readdirSync(mountPoint), []);
  });
}

test('a file of the download\'s name on exFAT stays as it was', limit, async (t) => {
  const { mountPoint } = await mountDisk(t, 'exFAT');
  writeFileSync(join(mountPoint, 'a.png'), 'the user\'s');
  assert.deepEqual(await download(t, mountPoint, 'a.png'), [`notice info 已保存“a (2).png”到 ${mountPoint}。`]);
  assert.equal(readFileSync(join(mountPoint, 'a.png'), 'utf8'), 'the user\'s');
  assert.deepEqual(readdirSync(mountPoint).sort(), ['a (2).png', 'a.png']);
});

// Without rename-without-replace each save takes its name with a file of
// its own first: four windows at once get four names.
test('four windows saving one name at once on exFAT each get a name of their own', limit, async (t) => {
  const { mountPoint } = await mountDisk(t, 'exFAT');
  const programs = [];
  for (let index = 0; index < 4; index += 1) {
    const desk = privateHome(t, display);
    configureDownloads(desk.home, mountPoint);
    programs.push(startProgram(t, harness,
      [writeDocument(desk.folder, 'download.html', downloadScript('栎盏-2张.zip', bytes))], desk.env));
  }
  for (const program of programs) await program.until(() => notices(program).length > 0, 'the notice');
  const names = ['栎盏-2张.zip', '栎盏-2张 (2).zip', '栎盏-2张 (3).zip', '栎盏-2张 (4).zip'];
  assert.deepEqual(programs.map((program) => notices(program)[0]).sort(),
    names.map((name) => `notice info 已保存“${name}”到 ${mountPoint}。`).sort());
  for (const window of await windowsNamed(display, harnessTitle)) await closeWindow(display, window);
  for (const program of programs) assert.equal((await program.exited).code, 0);
  assert.deepEqual(readdirSync(mountPoint).sort(), names.sort());
  for (const name of names) assert.ok(readFileSync(join(mountPoint, name)).equals(bytes), name);
});

// What killed runs leave, on a disk that shows every folder as 0777: one
// folder with a download written whole, one with a download cut short.
test('on exFAT, a start saves what a killed run completed and sweeps what it did not', limit, async (t) => {
  const { mountPoint } = await mountDisk(t, 'exFAT');
  const plant = (name, files) => {
    mkdirSync(join(mountPoint, name), { mode: 0o700 });
    for (const [file, text] of Object.entries(files)) writeFileSync(join(mountPoint, name, file), text);
  };
  plant('.cadrix-saving-0000000a', { name: '栎盏-3张.zip', complete: 'whole' });
  plant('.cadrix-saving-0000000b', { name: '栎盏-4张.zip', part: 'half' });
  const desk = privateHome(t, display);
  configureDownloads(desk.home, mountPoint);
  const program = startProgram(t, harness, [writeDocument(desk.folder, 'idle.html', '')], desk.env);
  const window = await waitForWindow(display, harnessTitle);
  await program.until(() => notices(program).length > 0, 'the notice of the finished save');
  assert.deepEqual(notices(program), [`notice info 已保存“栎盏-3张.zip”到 ${mountPoint}。`]);
  await closeWindow(display, window);
  assert.equal((await program.exited).code, 0);
  assert.deepEqual(readdirSync(mountPoint), ['栎盏-3张.zip']);
  assert.equal(readFileSync(join(mountPoint, '栎盏-3张.zip'), 'utf8'), 'whole');
});

// The driver stopped before the window starts: every call on the disk waits
// for it. The window must open and the save say that it waits.
test('a download folder that does not answer holds only the save, which says so, until it answers', limit,
  async (t) => {
    const { mountPoint, driver } = await mountDisk(t, 'FAT16');
    const desk = privateHome(t, display);
    configureDownloads(desk.home, mountPoint);
    const document = writeDocument(desk.folder, 'download.html', downloadScript('photos.zip', bytes));
    process.kill(driver, 'SIGSTOP');
    const program = startProgram(t, harness, [document], desk.env);
    const window = await waitForWindow(display, harnessTitle);
    await program.until(() => notices(program).length > 0, 'the notice that the save waits');
    assert.deepEqual(notices(program), ['notice info 下载文件夹没有响应：“photos.zip”会在它响应后保存。']);

    process.kill(driver, 'SIGCONT');
    await program.until(() => notices(program).length > 1, 'the notice that it was saved');
    assert.deepEqual(notices(program).slice(1), [`notice info 已保存“photos.zip”到 ${mountPoint}。`]);
    await closeWindow(display, window);
    assert.equal((await program.exited).code, 0);
    assert.deepEqual(readdirSync(mountPoint), ['photos.zip']);
  });

test('the program opens its window and shows the page while the download folder does not answer', limit,
  async (t) => {
    const { mountPoint, driver } = await mountDisk(t, 'FAT16');
    const desk = privateHome(t, display);
    configureDownloads(desk.home, mountPoint);
    process.kill(driver, 'SIGSTOP');
    const program = startProgram(t, hostBinary, [], desk.env);
    const window = await waitForWindow(display, '栎盏 · 图片等比缩放');
    const page = [{ what: 'page background', at: [600, 100], colour: 'F6F7FB' }];
    assert.deepEqual(await settledColours(display, window, page), expectedColours(page));
    await closeWindow(display, window);
    assert.deepEqual((await program.exited).code, 0);
  });

test('a window waiting for a download folder that does not answer closes at the user\'s word', limit, async (t) => {
  const { mountPoint, driver } = await mountDisk(t, 'exFAT');
  const desk = privateHome(t, display);
  configureDownloads(desk.home, mountPoint);
  const document = writeDocument(desk.folder, 'download.html', downloadScript('a.zip', bytes));
  process.kill(driver, 'SIGSTOP');
  const program = startProgram(t, harness, [document], desk.env);
  const window = await waitForWindow(display, harnessTitle);
  await program.until(() => notices(program).length > 0, 'the notice that the save waits');
  await closeWindow(display, window);
  const button = () => program.lines.find((line) => line.startsWith('button '));
  await program.until(button, 'the button not to wait');
  const [, label, x, y] = button().split(' ');
  assert.equal(label, '不保存，直接关闭');
  await click(display, window, [Number(x), Number(y)]);
  const { code, signal, stderr } = await program.exited;
  assert.deepEqual({ code, signal }, { code: 0, signal: null }, stderr);
});
