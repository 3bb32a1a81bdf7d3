// This Linux machine around the launcher's tests: where the build puts its
// outputs, the stand-in xdg-open that both the host binary and Wine's
// winebrowser call, and a scratch folder to run the host binary in.
import { spawn, spawnSync } from 'node:child_process';
import {
  chmodSync, copyFileSync, existsSync, lstatSync, mkdirSync, readdirSync, readFileSync, readlinkSync, realpathSync, symlinkSync,
  truncateSync, writeFileSync,
} from 'node:fs';
import { basename, dirname, join } from 'node:path';
import { scratch } from './files.mjs';
import { root } from './paths.mjs';

export const hostBinary = join(root, 'build/native/cadrix');
export const eightGiB = 8 * 1024 ** 3;

/**
 * The host binary's one line when the fallback fails: the page was written
 * but not opened, or not written, and why.
 */
export const hostMessage = {
  written: (pageFile) => `cadrix: 页面已写入 ${pageFile}，请用任意浏览器打开。\n`,
  notWritten: (pageFile, reason) => hostMessage.notWrittenAnywhere([[pageFile, reason]]),
  /** Every place tried, as [page file, reason], in order. */
  notWrittenAnywhere: (places) =>
    `cadrix: 无法写入页面文件 ${places.map(([pageFile, reason]) => `${pageFile}：${reason}`).join('；')}。\n`,
};

/** An `xdg-open` in `dir` that appends each argument to `log` and exits with `status`. */
export function writeOpenerStandIn(dir, log, status = 0) {
  writeFileSync(join(dir, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$@" >> '${log}'\nexit ${status}\n`,
    { mode: 0o755 });
}

/**
 * `program` copied where another user can run it: a checkout inside an
 * owner-only folder (a home, a mktemp folder) is out of that user's reach.
 */
export function reachableCopy(t, program) {
  const { dir } = scratch('reachable', t);
  chmodSync(dir, 0o755);
  const copy = join(dir, basename(program));
  copyFileSync(program, copy);
  chmodSync(copy, 0o755);
  return copy;
}

/** The path of strace, or "" where there is none. */
export const strace = spawnSync('sh', ['-c', 'command -v strace'], { encoding: 'utf8' }).stdout.trim();
const envProgram = spawnSync('sh', ['-c', 'command -v env'], { encoding: 'utf8' }).stdout.trim();

/** Whether the host binary can be run with a /tmp of its own here: as root, in a mount namespace. */
export const privateTmpPossible = process.geteuid() === 0
  && spawnSync('unshare', ['--mount', 'true']).status === 0;

// In a mount namespace of its own: the sandbox ($1) kept where it is, an
// empty tmpfs over /tmp, shaped by the shell command $2, then the program.
const privateTmpScript = 'set -e; mount --bind "$1" /mnt; mount -t tmpfs -o mode=1777 cadrix /tmp; '
  + 'mkdir -p "$1"; mount --bind /mnt "$1"; umount /mnt; eval "$2"; shift 2; exec "$@"';

/** Whether the host binary can be run under strace here. */
export const traceable = strace !== '' && spawnSync(strace, ['-o', '/dev/null', 'true']).status === 0;

/**
 * A scratch folder (only [A-Za-z0-9/-] in its path, so that its file URL is
 * the path itself) whose bin holds nothing but a stand-in opener exiting
 * with `openerStatus`, or no opener at all when that is null.
 */
export function sandbox(t, { openerStatus = 0 } = {}) {
  // Its real path: the launcher names the page file by the real path of its base.
  const folder = realpathSync(scratch('host', t).dir);
  const bin = join(folder, 'bin');
  mkdirSync(bin);
  const record = join(folder, 'opened');
  if (openerStatus !== null) writeOpenerStandIn(bin, record, openerStatus);
  return {
    folder,
    /**
     * Runs the host binary in a bare environment: `env` adds to it (or, with
     * undefined, removes from it); with `traceTo`, under strace; with
     * `user`, as that user (and group of the same number), from a copy of
     * the binary and in the sandbox, where that user can reach both; with
     * `tmp`, a shell command, over a /tmp of its own (privateTmpPossible)
     * that the command shapes, so that the machine's /tmp is never touched.
     */
    run({ user, env = {}, args = [], cwd = user === undefined ? root : folder, traceTo, tmp } = {}) {
      const merged = Object.fromEntries(
        Object.entries({ PATH: bin, TMPDIR: join(folder, 'unused-tmp'), ...env })
          .filter(([, value]) => value !== undefined));
      if (tmp !== undefined) {
        const variables = Object.entries(merged).map(([name, value]) => `${name}=${value}`);
        return spawnSync('unshare', ['--mount', 'sh', '-c', privateTmpScript, 'sh', folder, tmp,
          envProgram, '-i', ...variables, hostBinary, ...args], { cwd, encoding: 'utf8', timeout: 30_000 });
      }
      const [command, commandArgs] = traceTo
        ? [strace, ['-qq', '-y', '-e', 'trace=open,openat,openat2,creat', '-o', traceTo, hostBinary, ...args]]
        : [user === undefined ? hostBinary : reachableCopy(t, hostBinary), args];
      const as = user === undefined ? {} : { uid: user, gid: user };
      return spawnSync(command, commandArgs, { env: merged, cwd, encoding: 'utf8', timeout: 30_000, ...as });
    },
    /** The host binary started as `run` starts it, without waiting: resolves with its exit status. */
    start({ env = {} } = {}) {
      const child = spawn(hostBinary, [], { env: { PATH: bin, TMPDIR: join(folder, 'unused-tmp'), ...env }, stdio: 'ignore' });
      return new Promise((resolve) => child.on('exit', resolve));
    },
    /** The URLs the opener was given, in order. */
    opened: () => (existsSync(record) ? readFileSync(record, 'utf8').split('\n').filter(Boolean) : []),
  };
}

/** The tree under `path`, links not followed: folders as objects, other entries as their type and size. */
export function folderTree(path) {
  const status = lstatSync(path);
  if (status.isSymbolicLink()) return `link ${readlinkSync(path)}`;
  if (status.isFIFO()) return 'fifo';
  if (!status.isDirectory()) return `file ${status.size}`;
  return Object.fromEntries(readdirSync(path).map((name) => [name, folderTree(join(path, name))]));
}

/**
 * Fills `dataFolder` with what would hang (a FIFO), loop (a link to itself),
 * escape (a link to /) or take gigabytes (a sparse file) if it were read.
 */
export function plantDataFolderTraps(dataFolder) {
  mkdirSync(dataFolder, { recursive: true });
  spawnSync('mkfifo', [join(dataFolder, 'Local State')]);
  symlinkSync('loop', join(dataFolder, 'loop'));
  symlinkSync('/', join(dataFolder, 'Default'));
  writeFileSync(join(dataFolder, 'huge'), 'garbage');
  truncateSync(join(dataFolder, 'huge'), eightGiB);
}

/** Makes `pageFile` a sparse file of eight gigabytes that starts like a hostile page. */
export function plantHugePageFile(pageFile) {
  mkdirSync(dirname(pageFile), { recursive: true });
  writeFileSync(pageFile, '<script>alert(1)</script>\0\xff');
  truncateSync(pageFile, eightGiB);
}
