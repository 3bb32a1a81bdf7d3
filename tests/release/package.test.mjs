// The Debian package of the Linux program as the release builds it, read by
// Debian's own checkers and readers: lintian, desktop-file-validate,
// appstreamcli, dpkg-deb, and the libraries' owners as dpkg knows them.
// Installed and started: install.test.mjs.
import assert from 'node:assert/strict';
import { execFile, execFileSync, spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { promisify } from 'node:util';

import { scratch } from '../support/files.mjs';
import { buildPackage, debField, debListing, unpacked } from '../support/package.mjs';
import { root } from '../support/paths.mjs';
import { identify } from '../support/tools.mjs';

const run = promisify(execFile);
// One package for the file, removed when its tests end.
const { deb, name } = await buildPackage({ after });
const tree = unpacked({ after }, deb);
const appId = 'example.cadrix.Cadrix';
const iconSizes = [16, 22, 24, 32, 48, 64, 128, 256, 512];

test('lintian reports no tag but those docs/release.md names with their reason', async () => {
  const { stdout } = await run('lintian', ['--pedantic', '--display-info', '--display-experimental', deb]);
  const reported = [...stdout.matchAll(/^[EWIPXO]: cadrix[^:]*: (\S+)/gm)].map((match) => match[1]);
  // The table after "Tags that stay"; the tags mended are only listed.
  const docs = readFileSync(join(root, 'docs/release.md'), 'utf8');
  const table = docs.slice(docs.indexOf('Tags that stay')).match(/\n((?:\|.*\n)+)/)[1];
  const named = [...table.matchAll(/^\| `([a-z0-9-]+)` \|/gm)].map((match) => match[1]);
  assert.deepEqual(reported.filter((tag) => !named.includes(tag)), [], stdout);
});

test('the package holds the program, its menu entry, metadata, icons, manual and notices, owned by root', () => {
  const files = debListing(deb).filter(({ mode }) => !mode.startsWith('d'));
  const expected = [
    ['/usr/bin/cadrix', '-rwxr-xr-x'],
    ['/usr/share/applications/cadrix.desktop', '-rw-r--r--'],
    ['/usr/share/doc/cadrix/changelog.gz', '-rw-r--r--'],
    ['/usr/share/doc/cadrix/copyright', '-rw-r--r--'],
    ...iconSizes.map((size) => [`/usr/share/icons/hicolor/${size}x${size}/apps/cadrix.png`, '-rw-r--r--']),
    ['/usr/share/icons/hicolor/scalable/apps/cadrix.svg', '-rw-r--r--'],
    ['/usr/share/man/man1/cadrix.1.gz', '-rw-r--r--'],
    [`/usr/share/metainfo/${appId}.metainfo.xml`, '-rw-r--r--'],
  ];
  assert.deepEqual(files.map(({ path, mode }) => [path, mode]).sort(), expected.sort());
  for (const { owner, mode, path } of debListing(deb)) assert.equal(owner, 'root/root', path);
  assert.equal(name, `cadrix_${debField(deb, 'Version')}_amd64.deb`);
  assert.equal(debField(deb, 'Architecture'), 'amd64');
});

test('the desktop entry is valid and starts the installed program', () => {
  const entry = join(tree, 'usr/share/applications/cadrix.desktop');
  const result = spawnSync('desktop-file-validate', [entry], { encoding: 'utf8' });
  assert.deepEqual({ status: result.status, said: result.stdout + result.stderr }, { status: 0, said: '' });
  const text = readFileSync(entry, 'utf8');
  assert.match(text, /^Exec=cadrix$/m, 'the program in /usr/bin, with no arguments: it reads none');
  assert.match(text, /^Icon=cadrix$/m);
  // GTK names the window's class after the program (g_set_prgname).
  assert.match(text, /^StartupWMClass=Cadrix$/m);
});

test('the AppStream metadata is valid, names the entry and the package\'s version, and shows a screenshot', () => {
  const metainfo = join(tree, `usr/share/metainfo/${appId}.metainfo.xml`);
  const result = spawnSync('appstreamcli', ['validate', '--no-net', '--explain', metainfo], { encoding: 'utf8' });
  assert.equal(result.status, 0, result.stdout + result.stderr);
  const text = readFileSync(metainfo, 'utf8');
  assert.match(text, new RegExp(`<id>${appId.replaceAll('.', '\\.')}</id>`));
  assert.match(text, /<launchable type="desktop-id">cadrix\.desktop<\/launchable>/);
  assert.ok(text.includes(`<release version="${debField(deb, 'Version')}" date="`), 'this version among the releases');
  assert.match(text, /<screenshot type="default">[\s\S]*<image[^>]*>https:\/\/[^<]+\.png<\/image>/);
});

test('the icon is the page\'s logo, as an SVG and as a PNG of each size', () => {
  const page = readFileSync(join(root, 'page/index.html'), 'utf8');
  const drawing = page.match(/<b><svg [^>]*>(.*?)<\/svg>/)[1];
  const svg = readFileSync(join(tree, 'usr/share/icons/hicolor/scalable/apps/cadrix.svg'), 'utf8');
  assert.equal(svg, `<svg xmlns="http://www.w3.org/2000/svg" width="36" height="36" viewBox="0 0 36 36">${drawing}</svg>\n`);
  for (const size of iconSizes) {
    const png = readFileSync(join(tree, `usr/share/icons/hicolor/${size}x${size}/apps/cadrix.png`));
    // The logo's violet square, with the white arrow across its middle
    // (at the smallest sizes a little tinted by its edges).
    const near = Math.round(size * 0.15);
    const middle = Math.floor(size / 2);
    const [format, width, height, edge, centre] = identify(png, `%m %w %h %[hex:p{${near},${middle}}] %[hex:p{${middle},${middle}}]`)
      .split(' ');
    assert.deepEqual([format, Number(width), Number(height), edge], ['PNG', size, size, '5945DFFF'], `${size} × ${size}`);
    assert.ok(centre.match(/../g).every((channel) => parseInt(channel, 16) >= 0xf0), `${size} × ${size}: ${centre} is white`);
  }
});

test('the copyright file carries every notice of the page, the GPL by Debian\'s own copy', () => {
  const copyright = readFileSync(join(tree, 'usr/share/doc/cadrix/copyright'), 'utf8');
  const notices = readFileSync(join(root, 'page/licences.txt'), 'utf8');
  const gplStart = notices.indexOf('GNU GENERAL PUBLIC LICENSE Version 3, 29 June 2007');
  const gplEnd = notices.indexOf('(The MIT License)');
  assert.ok(gplStart > 0 && gplEnd > gplStart);
  assert.ok(copyright.includes(notices.slice(0, gplStart).trimEnd()), 'the notices before the GPL');
  assert.ok(copyright.includes(notices.slice(gplEnd)), 'the notices after it, to the end');
  assert.ok(copyright.includes('/usr/share/common-licenses/GPL-3'));
  const words = (text) => text.split(/\s+/).filter(Boolean);
  assert.deepEqual(words(readFileSync('/usr/share/common-licenses/GPL-3', 'utf8')), words(notices.slice(gplStart, gplEnd)),
    'Debian\'s copy is the text the page carries');
});

test('the dependencies name the package of every library the program links', () => {
  const needed = [...execFileSync('objdump', ['-p', join(tree, 'usr/bin/cadrix')], { encoding: 'utf8' })
    .matchAll(/^\s+NEEDED\s+(\S+)$/gm)].map((match) => match[1]);
  assert.ok(needed.includes('libwebkit2gtk-4.1.so.0'));
  const depends = debField(deb, 'Depends').split(', ').map((entry) => entry.split(' ')[0]);
  for (const library of needed) {
    // The loader's name for it, wherever its package put it (/lib or /usr/lib).
    const owner = execFileSync('dpkg-query', ['--search', `*/x86_64-linux-gnu/${library}`], { encoding: 'utf8' })
      .split(':')[0];
    assert.ok(depends.includes(owner), `${library} is in ${owner}, which Depends names (${depends.join(', ')})`);
  }
});

test('one commit packs the same bytes whatever the umask, time zone, locale and file system, every time in it the commit\'s', async (t) => {
  const commitTime = Number(execFileSync('git', ['log', '-1', '--format=%ct'], { cwd: root, encoding: 'utf8' }));
  const packed = async (mask, env) => {
    const before = process.umask(mask);
    try {
      return await buildPackage(t, { env: { SOURCE_DATE_EPOCH: '', ...env } });
    } finally {
      process.umask(before);
    }
  };
  const first = await packed(0o022, { TZ: 'UTC', LC_ALL: 'C.UTF-8' });
  // TZ=UTC-14 is fourteen hours ahead of UTC, so a leaked date differs too;
  // /dev/shm is another kind of file system, whose folders have other sizes.
  const second = await packed(0o077, { TZ: 'UTC-14', LC_ALL: 'C', ...(existsSync('/dev/shm') && { TMPDIR: '/dev/shm' }) });
  assert.ok(readFileSync(first.deb).equals(readFileSync(second.deb)), 'the same bytes');
  assert.ok(readFileSync(first.deb).equals(readFileSync(deb)), 'the same as with the test\'s own environment');

  const cases = [
    ['the commit\'s time', first.deb, commitTime],
    ['a SOURCE_DATE_EPOCH given', (await buildPackage(t, { env: { SOURCE_DATE_EPOCH: '1700000000' } })).deb, 1700000000],
  ];
  for (const [label, file, seconds] of cases) {
    await t.test(label, () => {
      const when = new Date(seconds * 1000).toISOString();
      const times = new Set(debListing(file).map(({ time }) => time));
      assert.deepEqual([...times], [`${when.slice(0, 10)} ${when.slice(11, 16)}`], 'every file and folder');
      // ar's members: debian-binary, control.tar.xz, data.tar.xz.
      const utc = { encoding: 'utf8', env: { ...process.env, TZ: 'UTC', LC_ALL: 'C' } };
      const members = execFileSync('ar', ['tv', file], utc).split('\n').filter(Boolean);
      assert.equal(members.length, 3);
      const stamp = execFileSync('date', ['-d', `@${seconds}`, '+%b %e %H:%M %Y'], utc).trim();
      for (const member of members) assert.ok(member.includes(stamp), `${member} at ${stamp}`);
    });
  }
});

test('the version is the commit\'s: its tag, else the last tag with the commit\'s time and name', async (t) => {
  // Commits of a known time in a clone of this one, with the program built here.
  const clone = scratch('versions', t).dir;
  const git = (...args) => execFileSync('git', ['-c', 'user.name=Test', '-c', 'user.email=test@cadrix.example', ...args],
    { cwd: clone, encoding: 'utf8', env: { ...process.env, GIT_COMMITTER_DATE: '2027-01-02T03:04:05Z', GIT_AUTHOR_DATE: '2027-01-02T03:04:05Z' } })
    .trim();
  execFileSync('git', ['clone', '--quiet', '--shared', root, clone]);
  mkdirSync(join(clone, 'build/native'), { recursive: true });
  copyFileSync(join(root, 'build/native/cadrix'), join(clone, 'build/native/cadrix'));
  git('commit', '--quiet', '--allow-empty', '-m', 'one');
  const one = git('rev-parse', 'HEAD').slice(0, 7);
  const cases = [
    ['no tag at all', [], `0+git20270102.030405.${one}`],
    ['a tag on the commit', ['tag', 'v1.2.0'], '1.2.0'],
    ['a tag on an earlier commit', ['commit', '--quiet', '--allow-empty', '-m', 'two'], (head) => `1.2.0+git20270102.030405.${head}`],
    ['a tag that is not a version, ignored', ['tag', 'vtest'], (head) => `1.2.0+git20270102.030405.${head}`],
    ['a later tag of a name Debian refuses', ['tag', 'v1.3_rc1'], null],
  ];
  for (const [label, step, expected] of cases) {
    await t.test(label, async () => {
      if (step.length > 0) git(...step);
      const head = git('rev-parse', 'HEAD').slice(0, 7);
      const version = typeof expected === 'function' ? expected(head) : expected;
      if (version === null) {
        await assert.rejects(buildPackage(t, { checkout: clone }), /package: 1\.3_rc1 is no Debian version/);
      } else {
        const built = await buildPackage(t, { checkout: clone });
        assert.equal(debField(built.deb, 'Version'), version);
        assert.equal(built.name, `cadrix_${version}_amd64.deb`);
      }
    });
  }
});
