// The page's downloads through the Linux window facility: where they land,
// under which name, what the window says after each, what a download that
// cannot be written leaves, and what no other user and no closed or killed
// window can make of one.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import {
  chmodSync, chownSync, existsSync, lstatSync, mkdirSync, readFileSync, readdirSync, readlinkSync, renameSync, statSync,
  writeFileSync,
} from 'node:fs';
import { join } from 'node:path';
import {
  click, closeWindow, linkPlanter, startProgram, privateHome, startDesktop,
} from '../../support/desktop.mjs';
import { reachableCopy, traceable, writeOpenerStandIn } from '../../support/host.mjs';
import { waitFor, waitForWindow, windowsNamed } from '../../support/screen.mjs';
import {
  configureDownloads, downloadScript, harness, harnessTitle, networkProcessOf, stopped, writeDocument,
} from './facility.mjs';

const display = await startDesktop();
const everyByte = Buffer.from(Array.from({ length: 1024 }, (_, index) => index % 256));
const otherUser = 65534; // nobody
const asRoot = process.getuid() === 0;
// A notice that never comes fails the test rather than holding the run.
const limit = { timeout: 120_000 };

const saved = (name, folder) => `notice info 已保存“${name}”到 ${folder}。`;
const unsaved = (name, folder, reason) => `无法把“${name}”保存到 ${folder}：${reason}。`;
const savingWhileClosing = 'notice info 正在保存下载的文件，保存完成后窗口会自动关闭。';
const noticeOf = (program) => program.lines.find((line) => line.startsWith('notice '));

// GLib's own records from the engine's processes (such as the accessibility
// bus, which Xvfb lacks) are not the program's messages.
const ownLines = (stderr) => stderr.split('\n').filter((line) => line !== '' && !/^(\*\* )?\(\S+:\d+\): /.test(line));

/**
 * A home of its own with a download folder, and a stand-in file manager
 * first on the PATH that records the folder it is asked to open.
 */
function deskWithOpener(t) {
  const desk = privateHome(t, display);
  const folder = configureDownloads(desk.home);
  const bin = join(desk.folder, 'bin');
  const opened = join(desk.folder, 'opened');
  mkdirSync(bin);
  writeOpenerStandIn(bin, opened);
  return { desk, folder, opened, env: { ...desk.env, PATH: `${bin}:${desk.env.PATH}` } };
}

/** The save folders in the download folder, by name. */
const saveFolders = (folder) => readdirSync(folder).filter((name) => /^\.cadrix-saving-[0-9a-f]{8}$/.test(name));

test('saves a download under the page\'s name, then beside it with a counter, and says where with a button to the folder',
  limit, async (t) => {
    const { desk, folder, opened, env } = deskWithOpener(t);
    const document = writeDocument(desk.folder, 'download.html', downloadScript('栎盏-2张.zip', everyByte));
    for (const expected of [['栎盏-2张.zip'], ['栎盏-2张 (2).zip', '栎盏-2张.zip']]) {
      const program = startProgram(t, harness, [document], env);
      const window = await waitForWindow(display, harnessTitle);
      await program.until(() => program.lines.some((line) => line.startsWith('button ')), 'the notice and its button');
      assert.equal(noticeOf(program), saved(expected[0], folder));
      const [, label, x, y] = program.lines.find((line) => line.startsWith('button ')).split(' ');
      assert.equal(label, '打开文件夹');
      await click(display, window, [Number(x), Number(y)]);
      await waitFor('the file manager', () => existsSync(opened) && readFileSync(opened, 'utf8') !== '');
      assert.equal(readFileSync(opened, 'utf8'), `${folder}\n`);
      writeFileSync(opened, '');
      await closeWindow(display, window);
      const { code, stderr } = await program.exited;
      assert.equal(code, 0, stderr);
      // readdir lists hidden names too: no save folder stays behind.
      assert.deepEqual(readdirSync(folder).sort(), expected);
      for (const name of expected) {
        assert.ok(readFileSync(join(folder, name)).equals(everyByte), name);
        // As any new file: 0666 less the umask, which the test passes on.
        assert.equal(statSync(join(folder, name)).mode & 0o777, 0o666 & ~process.umask(), name);
      }
    }
  });

test('a name with folders in it lands in the download folder by its last part', limit, async (t) => {
  const desk = privateHome(t, display);
  const folder = configureDownloads(desk.home);
  const document = writeDocument(desk.folder, 'download.html', downloadScript('../../逃逸/照片.jpg', everyByte));
  const program = startProgram(t, harness, [document], desk.env);
  const window = await waitForWindow(display, harnessTitle);
  await program.until(() => noticeOf(program), 'the notice');
  await closeWindow(display, window);
  assert.equal((await program.exited).code, 0);
  assert.deepEqual(readdirSync(folder), ['照片.jpg']);
  assert.deepEqual(readdirSync(desk.home).sort(), ['.config', '下载']);
});

// Each row runs the harness in a user and mount namespace of the test's own,
// where `mount` may put a tmpfs over the download folder: read-only, or too
// small for the download. Root writes through any mode bits, but not in a
// namespace over a folder whose owner is not mapped into it.
const namespaces = spawnSync('unshare', ['--user', '--map-root-user', '--mount', 'true']).status === 0;
const unwritable = [
  { what: 'is read-only', mount: 'ro', reason: '磁盘为只读' },
  { what: 'fills up half-way', mount: 'size=16k', bytes: Buffer.alloc(256 * 1024, 7), reason: '磁盘空间不足' },
  {
    what: 'is another user\'s',
    prepare: (folder) => chownSync(folder, otherUser, otherUser),
    skip: !asRoot && 'only root can give a folder away',
    reason: '没有写入权限',
  },
  {
    what: 'holds the name and every numbered name up to (9999)',
    prepare: (folder) => {
      for (let number = 1; number <= 9999; number += 1) {
        writeFileSync(join(folder, number === 1 ? '大图.png' : `大图 (${number}).png`), '');
      }
    },
    reason: '同名的文件太多',
    left: 9999,
  },
];

for (const { what, mount, prepare, bytes = everyByte, reason, left = 0, skip } of unwritable) {
  test(`a download folder that ${what} keeps no partial file, and the window and one line say why`,
    { ...limit, skip: skip || (!namespaces && 'unshare cannot make a user and mount namespace here') }, async (t) => {
      const desk = privateHome(t, display);
      const folder = configureDownloads(desk.home);
      prepare?.(folder);
      const document = writeDocument(desk.folder, 'download.html', downloadScript('大图.png', bytes));
      const script = `${mount ? 'mount -t tmpfs -o "$1" cadrix "$2" && ' : ''}"$3" "$4"; status=$?; `
        + 'echo left:; ls -A "$2" | grep -c . ; exit $status';
      const program = startProgram(t, 'unshare', ['--user', '--map-root-user', '--mount', 'sh', '-c', script, 'sh',
        mount ?? '', folder, harness, document], desk.env);
      const window = await waitForWindow(display, harnessTitle);
      await program.until(() => noticeOf(program), 'the notice');
      assert.equal(noticeOf(program), `notice error ${unsaved('大图.png', folder, reason)}`);
      await closeWindow(display, window);
      const { code, stderr } = await program.exited;
      assert.equal(code, 0, stderr);
      assert.deepEqual(program.lines.slice(program.lines.indexOf('left:') + 1), [String(left)]);
      assert.deepEqual(ownLines(stderr), [`cadrix: ${unsaved('大图.png', folder, reason)}`]);
    });
}

// Another user who may write to the download folder (a group's shared
// folder, setgid 2775, where protected links do not apply) plants a link into
// a folder of the user's at every name the save uses (tests/launcher/linux/
// harness/plant_links.cpp). A download of some megabytes gives it the time
// to see each name.
test('another user planting links at every name the save uses gets nothing written through them',
  { ...limit, skip: !asRoot && 'only root can start a second user' }, async (t) => {
    const desk = privateHome(t, display);
    for (const path of [desk.folder, desk.home]) chmodSync(path, 0o755);
    const folder = configureDownloads(desk.home);
    chownSync(folder, 0, otherUser);
    chmodSync(folder, 0o2775);
    const preciousFolder = join(desk.folder, 'precious');
    mkdirSync(preciousFolder);

    const planter = spawn(reachableCopy(t, linkPlanter), [folder, preciousFolder, '栎盏-2张.zip'],
      { uid: otherUser, gid: otherUser, stdio: ['ignore', 'pipe', 'inherit'] });
    t.after(() => planter.kill('SIGKILL'));
    let planted = '';
    planter.stdout.setEncoding('utf8').on('data', (chunk) => { planted += chunk; });

    const bytes = Buffer.alloc(32 * 1024 * 1024, 7);
    const document = writeDocument(desk.folder, 'download.html', downloadScript('栎盏-2张.zip', bytes));
    const program = startProgram(t, harness, [document], desk.env);
    const window = await waitForWindow(display, harnessTitle);
    await program.until(() => noticeOf(program), 'the notice');
    assert.equal(noticeOf(program), saved('栎盏-2张.zip', folder));
    await closeWindow(display, window);
    assert.equal((await program.exited).code, 0);
    planter.kill('SIGKILL');

    assert.match(planted, /^planted \.cadrix-/m, 'the other user found the save and planted a link');
    assert.deepEqual(readdirSync(preciousFolder), []);
    const download = join(folder, '栎盏-2张.zip');
    assert.ok(lstatSync(download).isFile(), 'the download is a file of its own, not a link');
    assert.ok(readFileSync(download).equals(bytes));
  });

// The harness stops itself when the engine asks where the download goes;
// stopping the engine's network process there holds the download unwritten
// for as long as the test needs.
async function heldDownload(t, env, document) {
  const program = startProgram(t, harness, [document, '--stop-when-deciding'], env);
  await program.until(() => program.lines.includes('deciding'), 'the engine to ask where the download goes');
  await stopped(program.pid);
  const network = networkProcessOf(program.pid);
  process.kill(network, 'SIGSTOP');
  t.after(() => { try { process.kill(network, 'SIGCONT'); } catch { /* ended */ } });
  process.kill(program.pid, 'SIGCONT');
  return { program, network };
}

// A 20-photo download held unwritten, and its window closed by the user.
async function closedWhileSaving(t) {
  const desk = privateHome(t, display);
  const folder = configureDownloads(desk.home);
  const document = writeDocument(desk.folder, 'download.html', downloadScript('栎盏-20张.zip', everyByte));
  const { program, network } = await heldDownload(t, desk.env, document);
  const window = await waitForWindow(display, harnessTitle);
  await closeWindow(display, window);
  return { folder, program, network, window };
}

test('a window closed while a download is written stays, says so, and closes by itself once it is saved', limit,
  async (t) => {
  const { folder, program, network, window } = await closedWhileSaving(t);
  await program.until(() => program.lines.includes(savingWhileClosing), 'the notice that the window waits');
  assert.deepEqual(await windowsNamed(display, harnessTitle), [window]);
  assert.deepEqual(readdirSync(folder).filter((name) => !name.startsWith('.')), []);

  process.kill(network, 'SIGCONT');
  const { code, stderr } = await program.exited;
  assert.equal(code, 0, stderr);
  assert.deepEqual(readdirSync(folder), ['栎盏-20张.zip']);
  assert.ok(readFileSync(join(folder, '栎盏-20张.zip')).equals(everyByte));
});

// The engine reports no failure when its network process dies: the download
// would never end, so the user may choose not to wait.
test('a window waiting for a download that cannot go on closes at the user\'s word and leaves nothing', limit,
  async (t) => {
  const { folder, program, network, window } = await closedWhileSaving(t);
  const button = () => program.lines[program.lines.indexOf(savingWhileClosing) + 1];
  await program.until(() => program.lines.includes(savingWhileClosing) && button(), 'the notice and its button');
  const [, label, x, y] = button().split(' ');
  assert.equal(label, '不保存，直接关闭');
  process.kill(network, 'SIGKILL');
  await click(display, window, [Number(x), Number(y)]);
  const { code, signal, stderr } = await program.exited;
  assert.deepEqual({ code, signal }, { code: 0, signal: null }, stderr);
  assert.deepEqual(readdirSync(folder), []);
});

/** The save folder a harness stopped at `saving /proc/PID/fd/N/part` writes in. */
function saveFolderOf(program) {
  const path = program.lines.find((line) => line.startsWith('saving ')).slice('saving file://'.length);
  return readlinkSync(path.slice(0, -'/part'.length));
}

test('a start sweeps the save folders a killed run left, and nothing of a running one or of the user\'s', limit,
  async (t) => {
  const desk = privateHome(t, display);
  const folder = configureDownloads(desk.home);
  const document = writeDocument(desk.folder, 'download.html', downloadScript('照片.zip', everyByte));
  const start = async (args) => {
    const program = startProgram(t, harness, args, desk.env);
    await program.until(() => program.lines.some((line) => line.startsWith('saving ')), 'the save');
    await stopped(program.pid);
    return program;
  };
  const running = await start([document, '--stop-when-saving']);
  const killed = await start([document, '--stop-when-saving']);
  const runningFolder = saveFolderOf(running);
  const killedFolder = saveFolderOf(killed);
  const orphan = networkProcessOf(killed.pid);
  t.after(() => { try { process.kill(orphan, 'SIGKILL'); } catch { /* ended */ } });
  process.kill(killed.pid, 'SIGKILL');
  await killed.exited;
  assert.ok(existsSync(join(killedFolder, 'part')), 'the killed run left its file');
  // Of the user's own: a folder by a save folder's name that holds more, and a file by one.
  const own = [join(folder, '.cadrix-saving-0123abcd'), join(folder, '.cadrix-saving-89abcdef')];
  mkdirSync(own[0], { mode: 0o700 });
  writeFileSync(join(own[0], 'part'), 'kept');
  writeFileSync(join(own[0], 'notes.txt'), 'kept');
  writeFileSync(own[1], 'kept');

  const later = startProgram(t, harness, [writeDocument(desk.folder, 'idle.html', '')], desk.env);
  await waitFor('the later start\'s window', async () => (await windowsNamed(display, harnessTitle)).length === 2);
  // The sweep runs beside the window.
  await waitFor('the sweep', () => !existsSync(killedFolder));
  assert.deepEqual(saveFolders(folder).sort(), [runningFolder, ...own].map((path) => path.slice(folder.length + 1)).sort());
  assert.deepEqual(readdirSync(own[0]).sort(), ['notes.txt', 'part']);

  process.kill(running.pid, 'SIGCONT');
  await running.until(() => noticeOf(running), 'the running start\'s notice');
  assert.equal(noticeOf(running), saved('照片.zip', folder));
  for (const window of await windowsNamed(display, harnessTitle)) await closeWindow(display, window);
  assert.equal((await running.exited).code, 0);
  assert.equal((await later.exited).code, 0);
  assert.deepEqual(readdirSync(folder).filter((name) => !name.startsWith('.')), ['照片.zip']);
});

// strace kills the window at the call that moves the finished file out:
// the engine has written it whole, and nothing of it is in view yet.
test('a window killed once a download is complete leaves it to the next start, which saves it beside a file of its name',
  { ...limit, skip: !traceable && 'strace cannot run here' }, async (t) => {
    const desk = privateHome(t, display);
    const folder = configureDownloads(desk.home);
    writeFileSync(join(folder, '栎盏-2张.zip'), 'the user\'s');
    const bytes = Buffer.alloc(16 * 1024 * 1024, 7);
    const document = writeDocument(desk.folder, 'download.html', downloadScript('栎盏-2张.zip', bytes));
    const killed = startProgram(t, 'strace', ['-f', '-qq', '-o', '/dev/null', '-e', 'trace=renameat2',
      '-e', 'inject=renameat2:signal=SIGKILL', harness, document], desk.env);
    assert.equal((await killed.exited).signal, 'SIGKILL');
    assert.equal(noticeOf(killed), undefined);
    assert.deepEqual(readdirSync(folder).filter((name) => !name.startsWith('.')), ['栎盏-2张.zip']);

    const later = startProgram(t, harness, [writeDocument(desk.folder, 'idle.html', '')], desk.env);
    const window = await waitForWindow(display, harnessTitle);
    await later.until(() => noticeOf(later), 'the notice of the finished save');
    assert.equal(noticeOf(later), saved('栎盏-2张 (2).zip', folder));
    await closeWindow(display, window);
    assert.equal((await later.exited).code, 0);
    assert.deepEqual(readdirSync(folder).sort(), ['栎盏-2张 (2).zip', '栎盏-2张.zip']);
    assert.equal(readFileSync(join(folder, '栎盏-2张.zip'), 'utf8'), 'the user\'s');
    assert.ok(readFileSync(join(folder, '栎盏-2张 (2).zip')).equals(bytes));
  });

test('a download folder renamed during the save: the notice names, and its button opens, where the file is', limit,
  async (t) => {
    const { desk, folder, opened, env } = deskWithOpener(t);
    const document = writeDocument(desk.folder, 'download.html', downloadScript('照片.zip', everyByte));
    const program = startProgram(t, harness, [document, '--stop-when-saving'], env);
    await program.until(() => program.lines.some((line) => line.startsWith('saving ')), 'the save');
    await stopped(program.pid);
    const renamed = join(desk.home, '旧的下载');
    renameSync(folder, renamed);
    process.kill(program.pid, 'SIGCONT');
    const window = await waitForWindow(display, harnessTitle);
    await program.until(() => program.lines.some((line) => line.startsWith('button ')), 'the notice and its button');
    assert.equal(noticeOf(program), saved('照片.zip', renamed));
    const [, , x, y] = program.lines.find((line) => line.startsWith('button ')).split(' ');
    await click(display, window, [Number(x), Number(y)]);
    await waitFor('the file manager', () => existsSync(opened) && readFileSync(opened, 'utf8') !== '');
    assert.equal(readFileSync(opened, 'utf8'), `${renamed}\n`);
    await closeWindow(display, window);
    assert.equal((await program.exited).code, 0);
    assert.deepEqual(readdirSync(renamed), ['照片.zip']);
  });
