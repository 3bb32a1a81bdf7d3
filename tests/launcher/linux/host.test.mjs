// The host launcher end to end without a display it can open, so every run
// is the default-browser fallback, with a stand-in xdg-open first on PATH.
// With a display: window.test.mjs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import {
  chmodSync, chownSync, existsSync, lchownSync, linkSync, mkdirSync, readdirSync, readFileSync, readlinkSync, renameSync,
  statSync, symlinkSync, writeFileSync,
} from 'node:fs';
import { dirname, join } from 'node:path';

import { hostBinary, hostMessage, privateTmpPossible, sandbox, strace, traceable } from '../../support/host.mjs';
import { documentPath } from '../../support/paths.mjs';
import { waitFor } from '../../support/screen.mjs';

const built = readFileSync(documentPath);
const otherUser = 65534; // nobody

function modeOf(path) {
  return statSync(path).mode & 0o777;
}

test('writes the built document and hands its file URL to the opener', (t) => {
  const box = sandbox(t);
  const base = join(box.folder, 'Ann Lee #1', '50% (old)');
  const result = box.run({ env: { LocalAppData: base }, args: ['--ignored', 'argument'] });
  assert.equal(result.status, 0, result.stderr);
  assert.equal(result.stderr, '');
  const pageFile = join(base, 'Cadrix', 'Cadrix.html');
  assert.ok(readFileSync(pageFile).equals(built), 'page file differs from the built document');
  const encodedFolder = box.folder.split('/').map(encodeURIComponent).join('/');
  assert.deepEqual(box.opened(),
    [`file://${encodedFolder}/Ann%20Lee%20%231/50%25%20%28old%29/Cadrix/Cadrix.html`]);
});

test('takes the fallback as before when GTK cannot open the display it is named', (t) => {
  const box = sandbox(t);
  const result = box.run({ env: { LocalAppData: box.folder, WAYLAND_DISPLAY: join(box.folder, 'no-compositor') } });
  assert.equal(result.status, 0, result.stderr);
  assert.equal(result.stderr, '');
  assert.ok(readFileSync(join(box.folder, 'Cadrix', 'Cadrix.html')).equals(built));
  assert.deepEqual(box.opened(), [`file://${box.folder}/Cadrix/Cadrix.html`]);
});

test('the opener after GTK failed gets GDK_GL as the user set it, not as the window set it for GTK', async (t) => {
  for (const [name, value] of [['unset', undefined], ['set by the user', 'always']]) {
    await t.test(name, (t) => {
      const box = sandbox(t);
      const seen = join(box.folder, 'gdk-gl');
      writeFileSync(join(box.folder, 'bin', 'xdg-open'), `#!/bin/sh\nprintf '%s' "\${GDK_GL-unset}" > '${seen}'\n`,
        { mode: 0o755 });
      const result = box.run({
        env: { LocalAppData: box.folder, WAYLAND_DISPLAY: join(box.folder, 'no-compositor'), GDK_GL: value },
      });
      assert.equal(result.status, 0, result.stderr);
      assert.equal(readFileSync(seen, 'utf8'), value ?? 'unset');
    });
  }
});

test('creates missing folders owner-only and the page file 0600', (t) => {
  const box = sandbox(t);
  const base = join(box.folder, 'missing', 'local');
  assert.equal(box.run({ env: { LocalAppData: base } }).status, 0);
  for (const folder of [join(box.folder, 'missing'), base, join(base, 'Cadrix')]) {
    assert.equal(modeOf(folder), 0o700, folder);
  }
  assert.equal(modeOf(join(base, 'Cadrix', 'Cadrix.html')), 0o600);
  assert.equal(existsSync(join(base, 'Cadrix', 'WebView2')), false, 'the data folder is the engine\'s to create');
});

test('replaces an older, longer page file', (t) => {
  const box = sandbox(t);
  const pageFolder = join(box.folder, 'Cadrix');
  mkdirSync(pageFolder);
  writeFileSync(join(pageFolder, 'Cadrix.html'), 'x'.repeat(built.length * 2));
  assert.equal(box.run({ env: { LocalAppData: box.folder } }).status, 0);
  assert.ok(readFileSync(join(pageFolder, 'Cadrix.html')).equals(built));
  assert.equal(box.opened().length, 1);
});

test('takes TMPDIR without its trailing slash when LocalAppData is unset or empty', async (t) => {
  for (const localAppData of [undefined, '']) {
    await t.test(localAppData === undefined ? 'unset' : 'empty', (t) => {
      const box = sandbox(t);
      const temporary = join(box.folder, 'tmp');
      mkdirSync(temporary);
      assert.equal(box.run({ env: { LocalAppData: localAppData, TMPDIR: `${temporary}//` } }).status, 0);
      assert.ok(readFileSync(join(temporary, 'Cadrix', 'Cadrix.html')).equals(built));
      assert.deepEqual(box.opened(), [`file://${temporary}/Cadrix/Cadrix.html`]);
    });
  }
});

// All users share /tmp, and a TMPDIR may be no more private: there the first
// user's start makes the Cadrix folder, owner-only, and every other user's
// page file is refused. Each row starts as another user first, with a
// shared folder like /tmp as TMPDIR; then this user takes a place of its own.
const ownPlaces = [
  { name: 'the runtime folder', env: { XDG_RUNTIME_DIR: 'runtime' }, pageFolder: 'runtime/Cadrix' },
  { name: 'the cache folder named by XDG_CACHE_HOME', env: { XDG_CACHE_HOME: 'cache' }, pageFolder: 'cache/Cadrix' },
  { name: 'the cache folder in the home', env: { HOME: 'home' }, pageFolder: 'home/.cache/Cadrix' },
];

// A sandbox with a shared folder like /tmp, where another user started first.
function sharedStartedByOther(t) {
  const box = sandbox(t);
  chmodSync(box.folder, 0o755);
  const shared = join(box.folder, 'shared');
  mkdirSync(shared);
  chmodSync(shared, 0o1777);
  box.run({ env: { TMPDIR: shared }, user: otherUser });
  return { box, shared };
}

for (const { name, env, pageFolder } of ownPlaces) {
  test(`takes ${name} before a shared TMPDIR where another user started first`,
    { skip: process.geteuid() !== 0 && 'only root can start the launcher as another user' }, (t) => {
      const { box, shared } = sharedStartedByOther(t);
      assert.equal(statSync(join(shared, 'Cadrix')).uid, otherUser, 'the other user\'s start made the folder');

      const own = Object.fromEntries(Object.entries(env).map(([variable, path]) => [variable, join(box.folder, path)]));
      for (const path of Object.values(own)) mkdirSync(path, { mode: 0o700 });
      const result = box.run({ env: { TMPDIR: shared, ...own } });
      assert.equal(result.status, 0, result.stderr);
      assert.equal(result.stderr, '');
      assert.ok(readFileSync(join(box.folder, pageFolder, 'Cadrix.html')).equals(built));
      assert.deepEqual(box.opened(), [`file://${box.folder}/${pageFolder}/Cadrix.html`]);
    });
}

// A place another user can change (it or a folder above it is theirs, or
// open to them without the sticky bit) would let them swap the page the
// browser opens; a place that cannot take the page file is no place. Each
// row spoils the runtime folder or the cache folder this way: the page goes
// to the next place, with not a word, and nothing is made in the spoilt one.
const spoilt = [
  { name: 'another user\'s runtime folder', variable: 'XDG_RUNTIME_DIR', mode: 0o700, owner: otherUser },
  { name: 'another user\'s cache folder', variable: 'XDG_CACHE_HOME', mode: 0o700, owner: otherUser },
  { name: 'a runtime folder open to all', variable: 'XDG_RUNTIME_DIR', mode: 0o777 },
  { name: 'a runtime folder that others may write to, as its group', variable: 'XDG_RUNTIME_DIR', mode: 0o770 },
  { name: 'a sticky runtime folder of another user\'s', variable: 'XDG_RUNTIME_DIR', mode: 0o1777, owner: otherUser },
  {
    name: 'a runtime folder of this user\'s in a sticky folder of another user\'s',
    variable: 'XDG_RUNTIME_DIR', mode: 0o700, above: { mode: 0o1777, owner: otherUser },
  },
  {
    name: 'a runtime folder of this user\'s in a folder open to all',
    variable: 'XDG_RUNTIME_DIR', mode: 0o700, above: { mode: 0o777 },
  },
  { name: 'a file as the runtime folder', variable: 'XDG_RUNTIME_DIR', file: true },
  { name: 'a runtime folder that cannot be made, under a file', variable: 'XDG_RUNTIME_DIR', underFile: true },
];

for (const { name, variable, mode, owner, above, file, underFile } of spoilt) {
  test(`passes over ${name} to the next place, silently`,
    { skip: (owner ?? above?.owner) !== undefined && process.geteuid() !== 0 && 'only root can give a folder away' },
    (t) => {
      const box = sandbox(t);
      const parent = join(box.folder, underFile ? 'a-file' : 'above');
      const place = join(parent, 'place');
      if (underFile) {
        writeFileSync(parent, 'not a folder');
      } else {
        mkdirSync(parent);
        if (above) {
          chmodSync(parent, above.mode);
          if (above.owner !== undefined) chownSync(parent, above.owner, above.owner);
        }
        if (file) {
          writeFileSync(place, 'not a folder');
        } else {
          mkdirSync(place);
          chmodSync(place, mode);
          if (owner !== undefined) chownSync(place, owner, owner);
        }
      }
      const home = join(box.folder, 'home');
      mkdirSync(home, { mode: 0o700 });
      const result = box.run({ env: { [variable]: place, HOME: home } });
      assert.equal(result.status, 0, result.stderr);
      assert.equal(result.stderr, '');
      const pageFile = join(home, '.cache', 'Cadrix', 'Cadrix.html');
      assert.ok(readFileSync(pageFile).equals(built), 'the page is in the next place');
      assert.deepEqual(box.opened(), [`file://${pageFile}`]);
      if (!file && !underFile) assert.deepEqual(readdirSync(place), [], 'nothing is made in the spoilt place');
    });
}

// The shared /tmp stays the last place: sticky, it lets no one else swap
// what is this user's in it.
test('takes the shared /tmp when no place of the user\'s own can take the page',
  { skip: !privateTmpPossible && 'a /tmp of its own needs root and a mount namespace' }, (t) => {
    const box = sandbox(t);
    const runtime = join(box.folder, 'runtime');
    mkdirSync(runtime);
    chmodSync(runtime, 0o777);
    const home = join(box.folder, 'home');
    writeFileSync(home, 'not a folder');
    const result = box.run({ env: { XDG_RUNTIME_DIR: runtime, HOME: home, TMPDIR: undefined }, tmp: 'true' });
    assert.equal(result.status, 0, result.stderr);
    assert.equal(result.stderr, '');
    assert.deepEqual(box.opened(), ['file:///tmp/Cadrix/Cadrix.html']);
    assert.deepEqual(readdirSync(runtime), []);
  });

// Every place spoilt, /tmp last, where another user started first: one line
// names each place and why, in order.
test('names every place and why when none can take the page',
  { skip: !privateTmpPossible && 'a /tmp of its own needs root and a mount namespace' }, (t) => {
    const box = sandbox(t);
    const runtime = join(box.folder, 'runtime');
    mkdirSync(runtime, { mode: 0o700 });
    chownSync(runtime, otherUser, otherUser);
    const cache = join(box.folder, 'cache');
    mkdirSync(cache);
    chmodSync(cache, 0o777);
    const home = join(box.folder, 'home');
    writeFileSync(home, 'not a folder');
    const result = box.run({
      env: { XDG_RUNTIME_DIR: runtime, XDG_CACHE_HOME: cache, HOME: home, TMPDIR: join(home, 'tmp') },
      tmp: `mkdir -m 700 /tmp/Cadrix && chown ${otherUser}:${otherUser} /tmp/Cadrix`,
    });
    assert.equal(result.status, 0);
    assert.equal(result.stderr, hostMessage.notWrittenAnywhere([
      [`${runtime}/Cadrix/Cadrix.html`, `文件夹 ${runtime} 属于另一个用户`],
      [`${cache}/Cadrix/Cadrix.html`, `其他用户可以写入文件夹 ${cache}`],
      [`${home}/.cache/Cadrix/Cadrix.html`, `${home} 不是文件夹`],
      [`${home}/tmp/Cadrix/Cadrix.html`, `${home} 不是文件夹`],
      ['/tmp/Cadrix/Cadrix.html', '文件夹 /tmp/Cadrix 属于另一个用户'],
    ]));
    assert.deepEqual(box.opened(), []);
    assert.deepEqual(readdirSync(runtime), []);
    assert.deepEqual(readdirSync(cache), []);
  });

// The page file is replaced whole, by a new file under its name: a browser
// that opens it while another start writes it reads one page or the other.
test('starts at the same moment each hand over the whole page, never an empty or partial one', async (t) => {
  const box = sandbox(t);
  const verdicts = join(box.folder, 'verdicts');
  // An opener that reads the page the moment it is handed the URL, as a
  // browser would. The sandbox's PATH holds nothing but the opener.
  const cmp = execFileSync('sh', ['-c', 'command -v cmp'], { encoding: 'utf8' }).trim();
  writeFileSync(join(box.folder, 'bin', 'xdg-open'),
    `#!/bin/sh\nif ${cmp} -s "\${1#file://}" '${documentPath}'; then echo whole; else echo torn; fi >> '${verdicts}'\n`,
    { mode: 0o755 });
  const starts = 40;
  const statuses = await Promise.all(Array.from({ length: starts }, () => box.start({ env: { LocalAppData: box.folder } })));
  assert.deepEqual(statuses, Array(starts).fill(0));
  assert.deepEqual(readFileSync(verdicts, 'utf8').split('\n').filter(Boolean), Array(starts).fill('whole'));
  assert.deepEqual(readdirSync(join(box.folder, 'Cadrix')), ['Cadrix.html'], 'no file of a start is left beside it');
});

// The moment the concurrent starts above meet now and then, held open:
// strace stops the start once it has the old page file open, and another
// start's page takes that one's place before it looks at what it opened.
test('a start whose page file is replaced as it looks at it still writes the page and opens it',
  { skip: !traceable && 'strace cannot run here' }, async (t) => {
    const box = sandbox(t);
    const pageFolder = join(box.folder, 'Cadrix');
    mkdirSync(pageFolder, { mode: 0o700 });
    writeFileSync(join(pageFolder, 'Cadrix.html'), 'an older page', { mode: 0o600 });
    const tracer = spawn(strace, ['-qq', '-o', '/dev/null', '-P', 'Cadrix.html', '-e', 'trace=openat',
      '-e', 'inject=openat:signal=SIGSTOP', hostBinary],
    { env: { PATH: join(box.folder, 'bin'), LocalAppData: box.folder }, stdio: ['ignore', 'ignore', 'pipe'] });
    t.after(() => tracer.exitCode === null && tracer.kill('SIGKILL'));
    let stderr = '';
    tracer.stderr.setEncoding('utf8').on('data', (chunk) => { stderr += chunk; });
    const exited = new Promise((resolve) => tracer.on('exit', resolve));
    // strace's child stops once before it runs the start, too.
    const holdsPageFile = (pid) => readdirSync(`/proc/${pid}/fd`)
      .some((fd) => readlinkSync(`/proc/${pid}/fd/${fd}`) === join(pageFolder, 'Cadrix.html'));
    const start = await waitFor('the start to stop with the page file open', () => {
      const [child] = readFileSync(`/proc/${tracer.pid}/task/${tracer.pid}/children`, 'utf8').split(' ').filter(Boolean);
      if (child === undefined) return false;
      const stat = readFileSync(`/proc/${child}/stat`, 'utf8');
      return /^[tT]/.test(stat.slice(stat.lastIndexOf(')') + 2)) && holdsPageFile(child) && child;
    });
    writeFileSync(join(pageFolder, 'another start'), 'another start\'s page', { mode: 0o600 });
    renameSync(join(pageFolder, 'another start'), join(pageFolder, 'Cadrix.html'));
    process.kill(Number(start), 'SIGCONT');
    assert.equal(await exited, 0, stderr);
    assert.equal(stderr, '');
    assert.ok(readFileSync(join(pageFolder, 'Cadrix.html')).equals(built));
    assert.deepEqual(box.opened(), [`file://${box.folder}/Cadrix/Cadrix.html`]);
  });

// Each failure: one line on stderr that names the page file, and why it was
// not written, exit status 0; the page was written when only the opener
// failed. `prepare` may give the LocalAppData to use instead of the sandbox.
const failures = [
  {
    name: 'the opener exits with a failure',
    openerStatus: 4,
    written: true,
    opened: 1,
  },
  {
    name: 'there is no opener on PATH',
    openerStatus: null,
    written: true,
    opened: 0,
  },
  {
    name: 'a file named Cadrix stands where the page folder goes',
    reason: (base) => `${base}/Cadrix 不是文件夹`,
    prepare: (base) => writeFileSync(join(base, 'Cadrix'), 'not a folder'),
    opened: 0,
  },
  {
    name: 'the page folder belongs to another user',
    reason: (base) => `文件夹 ${base}/Cadrix 属于另一个用户`,
    prepare: (base) => {
      mkdirSync(join(base, 'Cadrix'), { mode: 0o700 });
      chownSync(join(base, 'Cadrix'), otherUser, otherUser);
    },
    skip: process.geteuid() !== 0 && 'only root can give a folder away',
    opened: 0,
  },
  {
    name: 'others may write to the page folder',
    reason: (base) => `其他用户可以写入文件夹 ${base}/Cadrix`,
    prepare: (base) => {
      mkdirSync(join(base, 'Cadrix'));
      chmodSync(join(base, 'Cadrix'), 0o777);
    },
    opened: 0,
  },
  {
    name: 'the page file is read-only',
    reason: () => '页面文件是只读的',
    prepare: (base) => {
      mkdirSync(join(base, 'Cadrix'));
      writeFileSync(join(base, 'Cadrix', 'Cadrix.html'), 'old page');
      chmodSync(join(base, 'Cadrix', 'Cadrix.html'), 0o400);
    },
    unchanged: { 'Cadrix/Cadrix.html': 'old page' },
    opened: 0,
  },
  {
    name: 'a folder stands where the page file goes',
    reason: () => '页面文件不是普通文件',
    prepare: (base) => {
      mkdirSync(join(base, 'Cadrix', 'Cadrix.html'), { recursive: true });
    },
    opened: 0,
  },
  {
    name: 'the page file is a symbolic link',
    reason: () => '页面文件是符号链接',
    prepare: (base) => {
      mkdirSync(join(base, 'Cadrix'));
      writeFileSync(join(base, 'elsewhere'), 'someone else\'s file');
      symlinkSync(join(base, 'elsewhere'), join(base, 'Cadrix', 'Cadrix.html'));
    },
    unchanged: { elsewhere: 'someone else\'s file' },
    opened: 0,
  },
  {
    name: 'the page file is a hard link to another file',
    reason: () => '页面文件还有其他名称（硬链接）',
    prepare: (base) => {
      mkdirSync(join(base, 'Cadrix'));
      writeFileSync(join(base, 'elsewhere'), 'someone else\'s file');
      linkSync(join(base, 'elsewhere'), join(base, 'Cadrix', 'Cadrix.html'));
    },
    unchanged: { elsewhere: 'someone else\'s file' },
    opened: 0,
  },
  {
    // Its own, private target passes every check the target can pass.
    name: 'the page folder is a symbolic link to a private folder',
    reason: (base) => `${base}/Cadrix 是符号链接`,
    prepare: (base) => {
      mkdirSync(join(base, 'target'), { mode: 0o700 });
      symlinkSync(join(base, 'target'), join(base, 'Cadrix'));
    },
    empty: ['target'],
    opened: 0,
  },
  {
    name: 'a folder on the way is a symbolic link that another user planted',
    reason: (base) => `${dirname(base)} 是另一个用户的符号链接`,
    prepare: (base) => {
      mkdirSync(join(base, 'target'), { mode: 0o700 });
      symlinkSync(join(base, 'target'), join(base, 'shared'));
      lchownSync(join(base, 'shared'), otherUser, otherUser);
      return join(base, 'shared', 'local');
    },
    skip: process.geteuid() !== 0 && 'only root can give a link away',
    empty: ['target'],
    opened: 0,
  },
];

for (const { name, openerStatus = 0, prepare, written = false, reason, unchanged = {}, empty = [], opened, skip } of failures) {
  test(`says so and exits 0 when ${name}`, { skip }, (t) => {
    const box = sandbox(t, { openerStatus });
    const base = prepare?.(box.folder) ?? box.folder;
    const result = box.run({ env: { LocalAppData: base } });
    assert.equal(result.status, 0);
    const pageFile = join(base, 'Cadrix', 'Cadrix.html');
    assert.equal(result.stderr,
      written ? hostMessage.written(pageFile) : hostMessage.notWritten(pageFile, reason(base)));
    if (written) assert.ok(readFileSync(pageFile).equals(built), 'the page file is the built document');
    assert.equal(box.opened().length, opened);
    for (const [file, text] of Object.entries(unchanged)) {
      assert.equal(readFileSync(join(box.folder, file), 'utf8'), text, file);
    }
    for (const folder of empty) assert.deepEqual(readdirSync(join(box.folder, folder)), [], folder);
  });
}

test('follows a symbolic link of this user\'s on the way to the page folder, and opens the page by its real path', (t) => {
  const box = sandbox(t);
  mkdirSync(join(box.folder, 'target'));
  symlinkSync(join(box.folder, 'target'), join(box.folder, 'mine'));
  const result = box.run({ env: { LocalAppData: join(box.folder, 'mine', 'local') } });
  assert.equal(result.status, 0, result.stderr);
  assert.ok(readFileSync(join(box.folder, 'target', 'local', 'Cadrix', 'Cadrix.html')).equals(built));
  assert.deepEqual(box.opened(), [`file://${box.folder}/target/local/Cadrix/Cadrix.html`]);
});

// strace kills the start at the rename that gives the new file the page
// file's name: what it wrote stays beside it, and the next start removes it.
test('a start killed while writing the page leaves its new file to the next, which removes it',
  { skip: !traceable && 'strace cannot run here' }, (t) => {
    const box = sandbox(t);
    const pageFolder = join(box.folder, 'Cadrix');
    const killed = spawnSync(strace, ['-qq', '-o', '/dev/null', '-e', 'trace=renameat,rename',
      '-e', 'inject=renameat,rename:signal=SIGKILL', hostBinary],
    { env: { PATH: join(box.folder, 'bin'), LocalAppData: box.folder }, encoding: 'utf8', timeout: 30_000 });
    assert.equal(killed.signal, 'SIGKILL', killed.stderr);
    const left = readdirSync(pageFolder);
    assert.equal(left.length, 1);
    assert.match(left[0], /^\.Cadrix\.html-[0-9a-f]{8}$/);

    const result = box.run({ env: { LocalAppData: box.folder } });
    assert.equal(result.status, 0, result.stderr);
    assert.deepEqual(readdirSync(pageFolder), ['Cadrix.html']);
    assert.ok(readFileSync(join(pageFolder, 'Cadrix.html')).equals(built));
  });
