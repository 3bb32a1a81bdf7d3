// The Windows launcher under Wine on a hostile machine: odd LocalAppData
// values, a page file or folder it cannot use, and a data folder full of
// traps. No WebView2 runtime is installed in this prefix, so every run is the
// default-browser fallback.
import assert from 'node:assert/strict';
import {
  existsSync, linkSync, mkdirSync, readFileSync, rmSync, statSync, symlinkSync, writeFileSync,
} from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { plantDataFolderTraps, plantHugePageFile, folderTree } from '../../support/host.mjs';
import { documentPath } from '../../support/paths.mjs';
import { wineSession } from '../../support/wine.mjs';

const session = wineSession('hostile');
const { driveC, prefix, share, user } = session;
const built = readFileSync(documentPath);
const fifty = 'd'.repeat(50);

before(async () => {
  await session.setUp();
  session.mapShare();
}, { timeout: 120000 });
after(session.tearDown);

/** Starts the launcher with LOCALAPPDATA set to `localAppData`, tracing the shell's and the file layer's calls. */
const startLauncher = (localAppData) =>
  session.startLauncher({ variables: { LOCALAPPDATA: localAppData }, trace: true });

/**
 * The URL the launcher gave ShellExecuteW, as Wine's shell traced it: whole,
 * or its start when Wine's trace cut it (`cut`).
 */
function shellUrl(trace) {
  const found = trace.match(/trace:exec:SHELL_execute .* file=L"([^"]*)"(\.\.\.)?/);
  return found ? { url: found[1], cut: Boolean(found[2]) } : undefined;
}

/** Every file opened under `windowsFolder` (as NT names list it), with its access mask. */
function opensUnder(trace, windowsFolder) {
  return [...trace.matchAll(/trace:file:Nt(?:Create|Open)File .*?access=([0-9a-f]+) .*?name=L"([^"]*)"/g)]
    .map(([, access, name]) => ({ access: parseInt(access, 16), name: name.replaceAll('\\\\', '\\') }))
    .filter(({ name }) => name.startsWith(`\\??\\${windowsFolder}\\`));
}

// Where the page file lands (a Linux path), the URL the launcher hands
// ShellExecuteW, and what follows in Wine: the opener called with the file's
// Linux URL, or the message box because Wine's shell refused the URL.
const bases = [
  {
    name: '.. segments climb to the drive root and no further',
    value: 'C:\\users\\Ann\\AppData\\Local\\..\\..\\..\\..\\..\\..\\hostile-dots\\.\\x\\..',
    pageFile: join(driveC, 'hostile-dots/Cadrix/Cadrix.html'),
    url: 'file:///C:/hostile-dots/Cadrix/Cadrix.html',
    opener: `file://${prefix}/dosdevices/c:/hostile-dots/Cadrix/Cadrix.html`,
  },
  {
    name: 'a share, with .. segments that cannot leave it',
    value: '\\\\server\\share\\..\\..\\sub',
    pageFile: join(share, 'sub/Cadrix/Cadrix.html'),
    url: 'file:////server/share/sub/Cadrix/Cadrix.html',
    opener: true, // Wine's winebrowser passes it on in a form of its own
  },
  {
    name: 'a \\\\?\\ drive path, whose prefix stays out of the URL',
    value: '\\\\?\\C:\\hostile-long\\..\\hostile-extended',
    pageFile: join(driveC, 'hostile-extended/Cadrix/Cadrix.html'),
    url: 'file:///C:/hostile-extended/Cadrix/Cadrix.html',
    opener: `file://${prefix}/dosdevices/c:/hostile-extended/Cadrix/Cadrix.html`,
  },
  {
    name: 'a \\\\?\\UNC share',
    value: '\\\\?\\UNC\\server\\share\\extended',
    pageFile: join(share, 'extended/Cadrix/Cadrix.html'),
    url: 'file:////server/share/extended/Cadrix/Cadrix.html',
    opener: true,
  },
  {
    // Wine's ShellExecuteW keeps MAX_PATH buffers (it answers 8); Windows
    // without long-path opt-in cannot even make the folder. Either way: the box.
    name: 'a path beyond 260 characters',
    value: `C:\\hostile-long\\${Array(6).fill(fifty).join('\\')}`,
    pageFile: join(driveC, 'hostile-long', ...Array(6).fill(fifty), 'Cadrix/Cadrix.html'),
    url: `file:///C:/hostile-long/${Array(6).fill(fifty).join('/')}/Cadrix/Cadrix.html`,
    opener: false,
  },
  {
    // Wine's shell decodes each %XX of the URL as one character of its own,
    // so it finds no file for any non-ASCII name and answers 2.
    name: 'characters outside the basic plane',
    value: 'C:\\hostile-𠀀😀',
    pageFile: join(driveC, 'hostile-𠀀😀/Cadrix/Cadrix.html'),
    url: 'file:///C:/hostile-%F0%A0%80%80%F0%9F%98%80/Cadrix/Cadrix.html',
    opener: false,
  },
];

function assertShellUrl(trace, url) {
  const traced = shellUrl(trace);
  assert.ok(traced, 'the shell was asked');
  if (traced.cut) assert.equal(url.slice(0, traced.url.length), traced.url);
  else assert.equal(traced.url, url);
}

describe('LocalAppData values', () => {
  for (const { name, value, pageFile, url, opener } of bases) {
    test(`${name}: the page file and URL are where the rules put them`, async () => {
      const launcher = startLauncher(value);
      const { code, messageBox } = await session.outcome(launcher);
      assert.equal(code, 0);
      assert.ok(readFileSync(pageFile).equals(built), 'the page file is the built document');
      assertShellUrl(launcher.trace(), url);
      assert.equal(messageBox, !opener, 'the message box shows exactly when the shell refused');
      if (typeof opener === 'string') assert.equal(await session.opened(), opener);
      if (opener === true) assert.ok(await session.opened());
    });
  }
});

// A value that names no usable base counts as unset. Taken as it stands, a
// relative one would put the page file beside the folder the launcher was
// started in (C:\work) or at the root of its drive; a share with no server
// or share name would make the page folder \\Cadrix\WebView2 or a folder
// of the server itself (here \\server, which Wine keeps in dosdevices/unc).
// The temporary folder follows the same rule: TMP, then TEMP, then
// USERPROFILE, each only when it is a usable base.
describe('values that name no usable base give way to the next', () => {
  const temporary = join(driveC, 'users', user, 'Temp');
  const profile = join(driveC, 'users', user);
  const unc = join(prefix, 'dosdevices/unc');
  const cases = [
    ['..\\up', { LOCALAPPDATA: '..\\up' }, temporary, join(driveC, 'up')],
    ['\\rootrel', { LOCALAPPDATA: '\\rootrel' }, temporary, join(driveC, 'rootrel')],
    ['C:rel', { LOCALAPPDATA: 'C:rel' }, temporary, join(driveC, 'work/rel')],
    ['\\\\', { LOCALAPPDATA: '\\\\' }, temporary, join(unc, 'Cadrix')],
    ['//', { LOCALAPPDATA: '//' }, temporary, join(unc, 'Cadrix')],
    ['\\\\\\', { LOCALAPPDATA: '\\\\\\' }, temporary, join(unc, 'Cadrix')],
    ['\\\\server', { LOCALAPPDATA: '\\\\server' }, temporary, join(unc, 'server/Cadrix')],
    ['\\\\server\\', { LOCALAPPDATA: '\\\\server\\' }, temporary, join(unc, 'server/Cadrix')],
    ['\\\\?\\C:', { LOCALAPPDATA: '\\\\?\\C:' }, temporary, join(driveC, 'Cadrix')],
    ['a relative TMP', { LOCALAPPDATA: '', TMP: 'rel\\tmp' }, temporary, join(driveC, 'work/rel')],
    ['a relative TMP and a share without a name as TEMP', { LOCALAPPDATA: '', TMP: 'rel\\tmp', TEMP: '\\\\server' },
      profile, join(driveC, 'work/rel')],
  ];
  for (const [name, variables, baseFolder, wouldBe] of cases) {
    test(name, async () => {
      const pageFile = join(baseFolder, 'Cadrix/Cadrix.html');
      rmSync(pageFile, { force: true });
      const launcher = session.startLauncher({ variables, trace: true });
      assert.deepEqual(await session.outcome(launcher), { code: 0, messageBox: false });
      assert.ok(readFileSync(pageFile).equals(built), `the page file is in ${baseFolder}`);
      assert.equal(existsSync(wouldBe), false, `nothing at ${wouldBe}`);
      assert.equal(await session.opened(), `file://${prefix}/dosdevices/c:${pageFile.slice(driveC.length)}`);
    });
  }
});

describe('a page file or folder that cannot be used', () => {
  test('a page file held open without sharing by another process: the message, exit 0', async () => {
    const pageFile = join(driveC, 'hostile-locked/Cadrix/Cadrix.html');
    mkdirSync(join(driveC, 'hostile-locked/Cadrix'), { recursive: true });
    writeFileSync(pageFile, 'the older page');
    const release = await session.holdOpen('C:\\hostile-locked\\Cadrix\\Cadrix.html');
    try {
      const launcher = startLauncher('C:\\hostile-locked');
      assert.deepEqual(await session.outcome(launcher), { code: 0, messageBox: true });
      assert.equal(shellUrl(launcher.trace()), undefined, 'the shell was not asked');
    } finally {
      assert.equal(await release(), 0, 'the holder had the file');
    }
    assert.equal(readFileSync(pageFile, 'utf8'), 'the older page');
  });

  test('a drive that does not exist: the message, exit 0', async () => {
    const launcher = startLauncher('Q:\\Users\\Ann\\AppData\\Local');
    assert.deepEqual(await session.outcome(launcher), { code: 0, messageBox: true });
    assert.equal(shellUrl(launcher.trace()), undefined, 'the shell was not asked');
  });

  // Wine shows a Unix symbolic link to a folder as a reparse point, and one
  // to a file as the file itself; both are refused, and so is a second name
  // (a hard link) that would carry the page into another file.
  const otherFile = 'someone else\'s file';
  const redirects = [
    ['the page file is a symbolic link to another file', (base) => {
      writeFileSync(join(base, 'elsewhere.txt'), otherFile);
      mkdirSync(join(base, 'Cadrix'));
      symlinkSync(join(base, 'elsewhere.txt'), join(base, 'Cadrix/Cadrix.html'));
    }],
    ['the page file is a symbolic link to nothing', (base) => {
      mkdirSync(join(base, 'Cadrix'));
      symlinkSync(join(base, 'made-through-the-link.html'), join(base, 'Cadrix/Cadrix.html'));
    }],
    ['the page file is a hard link to another file', (base) => {
      writeFileSync(join(base, 'elsewhere.txt'), otherFile);
      mkdirSync(join(base, 'Cadrix'));
      linkSync(join(base, 'elsewhere.txt'), join(base, 'Cadrix/Cadrix.html'));
    }],
    ['the page folder is a symbolic link to another folder', (base) => {
      mkdirSync(join(base, 'elsewhere'));
      writeFileSync(join(base, 'elsewhere/Cadrix.html'), otherFile);
      symlinkSync(join(base, 'elsewhere'), join(base, 'Cadrix'));
    }],
  ];
  redirects.forEach(([name, arrange], index) => {
    test(`${name}: the message, exit 0, nothing written through it`, async () => {
      const folder = `hostile-link-${index}`;
      const base = join(driveC, folder);
      mkdirSync(base);
      arrange(base);
      const before = folderTree(base);
      const launcher = startLauncher(`C:\\${folder}`);
      assert.deepEqual(await session.outcome(launcher), { code: 0, messageBox: true });
      assert.equal(shellUrl(launcher.trace()), undefined, 'the shell was not asked');
      assert.deepEqual(folderTree(base), before);
      for (const file of ['elsewhere.txt', 'elsewhere/Cadrix.html'].filter((name) => existsSync(join(base, name))))
        assert.equal(readFileSync(join(base, file), 'utf8'), otherFile, file);
    });
  });

  test('a hidden older page file is replaced', async () => {
    const base = join(driveC, 'hostile-hidden');
    mkdirSync(join(base, 'Cadrix'), { recursive: true });
    writeFileSync(join(base, 'Cadrix/Cadrix.html'), 'an older page that is longer than nothing');
    await session.wine('attrib', '+h', '+s', 'C:\\hostile-hidden\\Cadrix\\Cadrix.html');
    const launcher = startLauncher('C:\\hostile-hidden');
    assert.deepEqual(await session.outcome(launcher), { code: 0, messageBox: false });
    assert.ok(readFileSync(join(base, 'Cadrix/Cadrix.html')).equals(built));
  });
});

// The window facility's COM set-up loads system DLLs of its own (the video
// driver, the theme): the search must be restricted before it, not only at
// the start of the launcher's pass.
test('the DLL search is restricted before the first library is loaded at run time', async () => {
  const debugKey = 'HKCU\\Software\\Wine\\Debug';
  await session.wine('reg', 'add', debugKey, '/v', 'RelayInclude', '/d', 'SetDefaultDllDirectories;CoInitializeEx', '/f');
  try {
    const launcher = session.startLauncher({ trace: '+relay,+loaddll' });
    await session.outcome(launcher);
    const trace = launcher.trace();
    const own = trace.slice(trace.indexOf('Loaded L"C:\\\\cadrix\\\\cadrix.exe"'));
    const first = (pattern) => own.search(pattern);
    const restricted = first(/Call KERNEL32\.SetDefaultDllDirectories\(00000800\)/);
    assert.ok(restricted > 0, 'SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) was called');
    assert.ok(restricted < first(/Call combase\.CoInitializeEx/), 'before CoInitializeEx');
    for (const dll of ['winex11.drv', 'uxtheme.dll'])
      assert.ok(restricted < first(new RegExp(`Loaded L"[^"]*${dll.replace('.', '\\.')}"`)), `before ${dll} is loaded`);
  } finally {
    await session.wine('reg', 'delete', debugKey, '/v', 'RelayInclude', '/f');
  }
});

// Reading any of these would hang, loop or take gigabytes: the run must be
// the same as in an empty folder.
function plantTraps(pageFolder) {
  plantHugePageFile(join(pageFolder, 'Cadrix.html'));
  plantDataFolderTraps(join(pageFolder, 'WebView2'));
}

const readAccess = 0x1 | 0x80000000 | 0x10000000 | 0x02000000; // data, generic read, generic all, maximum

test('the data folder is never read back: traps under Cadrix change nothing', async () => {
  const pageFolder = join(driveC, 'hostile-traps/Cadrix');
  plantTraps(pageFolder);
  const dataBefore = folderTree(join(pageFolder, 'WebView2'));
  const launcher = startLauncher('C:\\hostile-traps');
  assert.deepEqual(await session.outcome(launcher), { code: 0, messageBox: false });
  assert.equal(statSync(join(pageFolder, 'Cadrix.html')).size, built.length);
  assert.ok(readFileSync(join(pageFolder, 'Cadrix.html')).equals(built), 'the document\'s bytes only');
  assert.equal(await session.opened(), `file://${prefix}/dosdevices/c:/hostile-traps/Cadrix/Cadrix.html`);
  assert.deepEqual(folderTree(join(pageFolder, 'WebView2')), dataBefore);
  // From ShellExecuteW on, the shell reads the page to hand it on: that is the
  // browser's side. Before it, the launcher's own opens.
  const trace = launcher.trace();
  const shellStart = trace.indexOf('trace:exec:ShellExecuteW');
  const own = opensUnder(trace.slice(0, shellStart), 'C:\\hostile-traps\\Cadrix');
  assert.deepEqual(own.map(({ name }) => name), ['\\??\\C:\\hostile-traps\\Cadrix\\Cadrix.html'],
    'the page file is the one thing the launcher opened there');
  assert.equal(own[0].access & readAccess, 0, `opened for writing only, not ${own[0].access.toString(16)}`);
  assert.deepEqual(opensUnder(trace, 'C:\\hostile-traps\\Cadrix\\WebView2'), [],
    'nothing in the data folder was opened, by the shell either');
});
