// The set-up takes only what a job uses. It runs as a copy in a scratch
// checkout, with stand-ins for dpkg-query, apt-get, sudo, npm and node first
// on PATH, so nothing on this machine is asked or changed; the stand-ins
// write down how they were called.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import {
  chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync, rmSync, utimesSync, writeFileSync,
} from 'node:fs';
import { join } from 'node:path';

import { scratch } from '../support/files.mjs';
import { root } from '../support/paths.mjs';

const testOnly = [
  'googletest', 'libgtest-dev', 'libgmock-dev', 'libx11-dev', 'libgtk-3-dev', 'chromium', 'firefox-esr', 'webkit2gtk-driver',
  'imagemagick', 'libvips-tools', 'unzip', 'zip', 'wine', 'wine64', 'xvfb', 'xdotool', 'xauth', 'strace',
  'lintian', 'desktop-file-utils', 'appstream', 'x11-utils', 'openssl', 'softhsm2',
  'at-spi2-core', 'dbus-daemon', 'python3-gi', 'gir1.2-atspi-2.0',
];
const crossCompiler = ['g++-mingw-w64-x86-64-posix', 'binutils-mingw-w64-x86-64'];
const releaseOnly = ['librsvg2-bin', 'osslsigncode', 'libengine-pkcs11-openssl'];

const standIns = {
  // Every package is installed but those listed in $MISSING.
  'dpkg-query': `#!/bin/bash
for name in "$@"; do
  [[ $name == -* ]] && continue
  if grep -qx -- "$name" <<<"$MISSING"; then echo "dpkg-query: no packages found matching $name" >&2
  else echo "$name install ok installed"; fi
done`,
  'apt-get': '#!/bin/sh\necho "apt-get $*" >>"$CALLS"',
  sudo: '#!/bin/sh\nexec "$@"',
  // npm ci leaves a fresh node_modules; npm pack leaves a tarball that is not the pinned one.
  npm: `#!/bin/bash
echo "npm $*" >>"$CALLS"
case $1 in
  ci) rm -rf node_modules && mkdir node_modules && touch node_modules/.package-lock.json ;;
  pack) mkdir -p package/bin && printf '#!/bin/sh\\necho v20.20.2\\n' >package/bin/node && chmod +x package/bin/node &&
        tar -czf node.tgz package && rm -r package ;;
esac`,
  // The PowerShell tool installed as asked, its package not the pinned one.
  dotnet: `#!/bin/bash
echo "dotnet $*" >>"$CALLS"
folder=$4/.store/powershell/$7/powershell/$7
mkdir -p "$folder" && echo 'not the package' >"$folder/powershell.$7.nupkg"
printf '#!/bin/sh\necho PowerShell %s\n' "$7" >"$4/pwsh" && chmod +x "$4/pwsh"`,
};

/** The pinned PowerShell, as an install of it leaves .tools/pwsh. */
function withPowerShell(checkout) {
  mkdirSync(join(checkout, '.tools/pwsh'), { recursive: true });
  writeFileSync(join(checkout, '.tools/pwsh/pwsh'), '#!/bin/sh\necho PowerShell 7.6.9\n');
  chmodSync(join(checkout, '.tools/pwsh/pwsh'), 0o755);
}

/**
 * A checkout holding only the set-up, its npm packages installed after the
 * lock file was written, and PowerShell unless `powerShell` is false.
 */
function machine({ nodeVersion, powerShell = true } = {}) {
  const folder = scratch('setup');
  const checkout = join(folder.dir, 'checkout');
  const bin = join(folder.dir, 'bin');
  const calls = join(folder.dir, 'calls');
  mkdirSync(join(checkout, 'scripts'), { recursive: true });
  mkdirSync(join(checkout, 'node_modules'));
  mkdirSync(bin);
  copyFileSync(join(root, 'scripts/setup.sh'), join(checkout, 'scripts/setup.sh'));
  writeFileSync(join(checkout, 'package-lock.json'), '{}\n');
  writeFileSync(join(checkout, 'node_modules/.package-lock.json'), '{}\n');
  utimesSync(join(checkout, 'package-lock.json'), new Date(2026, 0, 1), new Date(2026, 0, 1));
  if (powerShell) withPowerShell(checkout);
  const scripts = { ...standIns };
  // The Node.js running this test, 20 or later, unless told to be older.
  const version = nodeVersion ? `[ "$1" = --version ] && { echo ${nodeVersion}; exit; }\n` : '';
  scripts.node = `#!/bin/sh\n${version}exec '${process.execPath}' "$@"`;
  for (const [name, script] of Object.entries(scripts)) {
    writeFileSync(join(bin, name), `${script}\n`);
    chmodSync(join(bin, name), 0o755);
  }
  return {
    checkout,
    /** `scripts/setup.sh job` with these packages missing: its exit, its lines and the stand-ins' calls. */
    setUp(job, missing = []) {
      writeFileSync(calls, '');
      const result = spawnSync('bash', [join(checkout, 'scripts/setup.sh'), job], {
        encoding: 'utf8',
        env: { ...process.env, PATH: `${bin}:${process.env.PATH}`, MISSING: missing.join('\n'), CALLS: calls },
      });
      return {
        status: result.status,
        lines: result.stdout.split('\n').filter(Boolean),
        errors: result.stderr,
        calls: readFileSync(calls, 'utf8').split('\n').filter(Boolean),
      };
    },
    remove: folder.remove,
  };
}

const install = (packages) => ['apt-get update -qq', `apt-get install -y -qq ${packages.join(' ')}`];

test('each job installs only the missing packages it uses, saying in one line which and why', (t) => {
  const { setUp, remove } = machine();
  t.after(remove);
  const cases = [
    { job: 'page', missing: testOnly, lines: [], calls: [] },
    { job: 'run', missing: testOnly, lines: [], calls: [] },
    { job: 'build', missing: testOnly, lines: [], calls: [] },
    {
      job: 'test', missing: testOnly,
      lines: ['setup: installing googletest libgtest-dev libgmock-dev libx11-dev libgtk-3-dev chromium firefox-esr webkit2gtk-driver '
        + 'imagemagick libvips-tools unzip zip wine wine64 xvfb xdotool xauth strace lintian desktop-file-utils appstream '
        + 'x11-utils openssl softhsm2 at-spi2-core dbus-daemon python3-gi gir1.2-atspi-2.0 (for the tests)'],
      calls: install(testOnly),
    },
    { job: 'run', missing: [...crossCompiler, ...testOnly], lines: [], calls: [] },
    {
      job: 'build', missing: [...crossCompiler, ...testOnly],
      lines: ['setup: installing g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 (to build the Windows exe)'],
      calls: install(crossCompiler),
    },
    { job: 'build', missing: [...releaseOnly, ...testOnly], lines: [], calls: [] },
    {
      job: 'release', missing: [...crossCompiler, ...releaseOnly, ...testOnly],
      lines: ['setup: installing g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 (to build the Windows exe); '
        + 'librsvg2-bin osslsigncode libengine-pkcs11-openssl (to build the Debian package and sign the exe)'],
      calls: install([...crossCompiler, ...releaseOnly]),
    },
    {
      job: 'run', missing: ['libwebkit2gtk-4.1-dev', ...crossCompiler, ...testOnly],
      lines: ['setup: installing libwebkit2gtk-4.1-dev (to build the Linux program)'],
      calls: install(['libwebkit2gtk-4.1-dev']),
    },
    {
      job: 'build', missing: ['cmake', 'binutils-mingw-w64-x86-64', 'xvfb'],
      lines: ['setup: installing cmake (to build the Linux program); binutils-mingw-w64-x86-64 (to build the Windows exe)'],
      calls: install(['cmake', 'binutils-mingw-w64-x86-64']),
    },
  ];
  for (const { job, missing, lines, calls } of cases) {
    const result = setUp(job, missing);
    const name = `${job} without ${missing.join(' ')}`;
    assert.equal(result.status, 0, `${name}: ${result.errors}`);
    assert.deepEqual(result.lines, lines, name);
    assert.deepEqual(result.calls, calls, name);
  }
});

test('a fresh checkout installs the npm packages without the test drivers; the tests add them once, and a later install keeps them', (t) => {
  const { checkout, setUp, remove } = machine();
  t.after(remove);
  rmSync(join(checkout, 'node_modules'), { recursive: true });
  const steps = [
    { job: 'run', calls: ['npm ci --omit=dev --no-audit --no-fund --loglevel=error'],
      line: "setup: installing the locked npm packages the page's build uses" },
    { job: 'page', calls: [], line: undefined },
    { job: 'test', calls: ['npm ci --no-audit --no-fund --loglevel=error'],
      line: "setup: installing the locked npm packages (the page's and the test drivers)" },
    { job: 'test', calls: [], line: undefined },
    { job: 'run', calls: [], line: undefined },
    { job: 'run', lockChanged: true, calls: ['npm ci --no-audit --no-fund --loglevel=error'],
      line: "setup: installing the locked npm packages (the page's, and the test drivers already installed here)" },
    { job: 'test', calls: [], line: undefined },
  ];
  for (const [index, { job, lockChanged, calls, line }] of steps.entries()) {
    // The install's own record made older than the lock file, as a pull of a new lock file leaves it.
    if (lockChanged) utimesSync(join(checkout, 'node_modules/.package-lock.json'), new Date(2025, 0, 1), new Date(2025, 0, 1));
    const result = setUp(job);
    assert.equal(result.status, 0, result.errors);
    assert.deepEqual(result.calls, calls, `step ${index + 1}, ${job}`);
    assert.deepEqual(result.lines, line ? [line] : [], `step ${index + 1}, ${job}`);
  }
});

test('Node.js 18 builds and runs; the tests fetch the pinned Node.js 20 and refuse one that is not it', (t) => {
  const { checkout, setUp, remove } = machine({ nodeVersion: 'v18.20.4' });
  t.after(remove);
  for (const job of ['page', 'run', 'build']) {
    const result = setUp(job);
    assert.equal(result.status, 0, `${job}: ${result.errors}`);
    assert.deepEqual(result.calls, [], job);
  }
  const result = setUp('test');
  assert.equal(result.status, 1);
  assert.deepEqual(result.lines, ['setup: installing Node.js 20.20.2 from the npm registry into .node/ '
    + "(for the tests: this machine's v18.20.4 is older than 20)"]);
  assert.deepEqual(result.calls, [`npm pack --silent --pack-destination . node-linux-${process.arch}@20.20.2`]);
  assert.match(result.errors, /the fetched node-linux-\w+@20\.20\.2 is not the one pinned in scripts\/setup\.sh .*nothing was unpacked/);
  assert.equal(existsSync(join(checkout, '.node')), false);
});

test('only the tests install the pinned PowerShell, and one whose package is not it is refused and removed', (t) => {
  const { checkout, setUp, remove } = machine({ powerShell: false });
  t.after(remove);
  for (const job of ['page', 'run', 'build']) {
    const result = setUp(job);
    assert.equal(result.status, 0, `${job}: ${result.errors}`);
    assert.deepEqual(result.calls, [], job);
  }
  const result = setUp('test');
  assert.equal(result.status, 1);
  assert.deepEqual(result.lines, ['setup: installing PowerShell 7.6.9 from NuGet into .tools/pwsh (for the tests of the Windows check)']);
  assert.deepEqual(result.calls, ['dotnet tool install --tool-path .tools/pwsh PowerShell --version 7.6.9']);
  assert.match(result.errors, /the installed PowerShell 7\.6\.9 is not the one pinned in scripts\/setup\.sh .*it was removed/);
  assert.equal(existsSync(join(checkout, '.tools/pwsh')), false);

  // The pinned one, once there, is kept.
  withPowerShell(checkout);
  assert.deepEqual(setUp('test').calls, []);
});

test('a Node.js older than 18 is named as too old before anything is built', (t) => {
  const { setUp, remove } = machine({ nodeVersion: 'v16.20.2' });
  t.after(remove);
  const result = setUp('page');
  assert.equal(result.status, 1);
  assert.match(result.errors, /^setup: Node\.js v16\.20\.2 is too old to build the page; install Node\.js 18 or later/);
});
