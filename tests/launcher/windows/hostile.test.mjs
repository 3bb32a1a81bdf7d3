// The Windows launcher under Wine on a hostile machine: odd LocalAppData
// values, a share and a remote drive, a page file or folder it cannot use,
// a data folder full of traps, DLLs planted beside it and a second start at
// the same moment. No usable WebView2 runtime is installed in this prefix,
// so every run is the default-browser fallback.
import assert from 'node:assert/strict';
import {
  existsSync, linkSync, mkdirSync, readFileSync, rmSync, statSync, symlinkSync, writeFileSync,
} from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { plantDataFolderTraps, plantHugePageFile, folderTree } from '../../support/host.mjs';
import { documentPath } from '../../support/paths.mjs';
import { waitFor } from '../../support/screen.mjs';
import { doubles, wineSession } from '../../support/wine.mjs';

const session = wineSession('hostile');
const { driveC, networkDrive, prefix, share, user } = session;
const built = readFileSync(documentPath);
const fifty = 'd'.repeat(50);

before(async () => {
  await session.setUp();
  session.mapShare();
  await session.mapNetworkDrive();
  // A local folder that is a link onto the remote drive.
  symlinkSync(networkDrive, join(driveC, 'hostile-netlink'));
}, { timeout: 180000 });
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
    name: 'a \\\\?\\ drive path, whose prefix stays out of the URL',
    value: '\\\\?\\C:\\hostile-long\\..\\hostile-extended',
    pageFile: join(driveC, 'hostile-extended/Cadrix/Cadrix.html'),
    url: 'file:///C:/hostile-extended/Cadrix/Cadrix.html',
    opener: `file://${prefix}/dosdevices/c:/hostile-extended/Cadrix/Cadrix.html`,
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
      if (opener) assert.equal(await session.opened(), opener);
    });
  }
});

// A value that names no local base counts as unset. Taken as it stands, a
// relative one would put the page file beside the folder the launcher was
// started in (C:\work) or at the root of its drive; a share with no server
// or share name would make the page folder \\Cadrix\WebView2 or a folder
// of the server itself (here \\server, which Wine keeps in dosdevices/unc);
// a share, a remote drive or a link to one would send the page and the
// user's credentials to another machine, and a name that Win32 trims or
// takes for a device would make a folder that the value does not name. The
// temporary folder follows the same rule: TMP, then TEMP, then USERPROFILE,
// each only when it is a local base.
describe('values that name no local base give way to the next', () => {
  const temporary = join(driveC, 'users', user, 'Temp');
  const profile = join(driveC, 'users', user);
  const unc = join(prefix, 'dosdevices/unc');
  const cases = [
    ['a share, with .. segments that cannot leave it', { LOCALAPPDATA: '\\\\server\\share\\..\\..\\sub' }, temporary,
      join(share, 'sub')],
    ['a \\\\?\\UNC share', { LOCALAPPDATA: '\\\\?\\UNC\\server\\share\\extended' }, temporary, join(share, 'extended')],
    ['a share on a server that does not answer', { LOCALAPPDATA: '\\\\unreachable\\share\\x' }, temporary,
      join(unc, 'unreachable')],
    ['a drive that Windows reports as remote', { LOCALAPPDATA: 'R:\\by-letter' }, temporary, join(networkDrive, 'by-letter')],
    ['a local link onto a remote drive', { LOCALAPPDATA: 'C:\\hostile-netlink\\by-link' }, temporary,
      join(networkDrive, 'by-link')],
    ['a lone surrogate, which would become U+FFFD', { LOCALAPPDATA: 'C:\\hostile-surrogate-\uD800' }, temporary,
      join(driveC, 'hostile-surrogate-\uFFFD')],
    ['a trailing dot behind \\\\?\\', { LOCALAPPDATA: '\\\\?\\C:\\hostile-dot.' }, temporary, join(driveC, 'hostile-dot.')],
    ['a trailing dot and space, which Win32 trims', { LOCALAPPDATA: 'C:\\hostile-trim. ' }, temporary,
      join(driveC, 'hostile-trim')],
    ['a device name behind \\\\?\\', { LOCALAPPDATA: '\\\\?\\C:\\hostile-device\\CON' }, temporary,
      join(driveC, 'hostile-device')],
    ['a stream name', { LOCALAPPDATA: 'C:\\hostile-stream:x' }, temporary, [join(driveC, 'hostile-stream'), join(driveC, 'hostile-stream:x')]],
    ['a share as TMP and a remote drive as TEMP', { LOCALAPPDATA: '', TMP: '\\\\server\\share\\tmp', TEMP: 'R:\\temp' }, profile,
      [join(share, 'tmp'), join(networkDrive, 'temp')]],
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
      for (const path of [wouldBe].flat()) assert.equal(existsSync(path), false, `nothing at ${path}`);
      assert.equal(await session.opened(), `file://${prefix}/dosdevices/c:${pageFile.slice(driveC.length)}`);
      assert.deepEqual(opensUnder(launcher.trace(), 'UNC'), [], 'no share was opened');
    });
  }
});

describe('a page file or folder that cannot be used', () => {
  test('a page file held open without sharing by another process for good: the message, exit 0', async () => {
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

  // Another start holds the page file while it writes it: the launcher waits.
  test('a page file held for a moment by another process: waited for, then written', async () => {
    const pageFile = join(driveC, 'hostile-brief/Cadrix/Cadrix.html');
    mkdirSync(join(driveC, 'hostile-brief/Cadrix'), { recursive: true });
    writeFileSync(pageFile, 'the older page');
    const release = await session.holdOpen('C:\\hostile-brief\\Cadrix\\Cadrix.html');
    const launcher = startLauncher('C:\\hostile-brief');
    try {
      await waitFor('the launcher to try the held page file', () =>
        opensUnder(launcher.trace(), 'C:\\hostile-brief\\Cadrix').some(({ name }) => name.endsWith('\\Cadrix.html')));
    } finally {
      assert.equal(await release(), 0, 'the holder had the file');
    }
    assert.deepEqual(await session.outcome(launcher), { code: 0, messageBox: false });
    assert.ok(readFileSync(pageFile).equals(built), 'the page file is the built document');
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

// A runtime registered on a drive that Windows reports as remote, or behind a
// local link onto one, would load its DLL from another machine: neither is
// loaded, and the fallback follows as when no runtime is registered.
describe('a runtime on another machine', () => {
  const updaterKey = 'HKLM\\SOFTWARE\\Microsoft\\EdgeUpdate';
  const stable = `${updaterKey}\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}`;
  const cases = [
    ['on a remote drive', 'R:\\runtimes\\120.0.0.0', join(networkDrive, 'runtimes/120.0.0.0')],
    ['behind a local link onto a remote drive', 'C:\\hostile-netlink\\linked\\120.0.0.0',
      join(networkDrive, 'linked/120.0.0.0')],
  ];
  for (const [name, folder, unixFolder] of cases) {
    test(`${name}: not loaded, the fallback instead`, async () => {
      const dll = join(unixFolder, 'EBWebView/x64/EmbeddedBrowserWebView.dll');
      mkdirSync(join(dll, '..'), { recursive: true });
      writeFileSync(dll, readFileSync(doubles.runtime));
      await session.wine('reg', 'add', stable, '/v', 'EBWebView', '/d', folder, '/f', '/reg:32');
      try {
        const launcher = session.startLauncher();
        assert.deepEqual(await session.outcome(launcher), { code: 0, messageBox: false });
        assert.deepEqual(launcher.record(), [], 'the runtime DLL was never called');
        assert.ok(readFileSync(session.pageFile).equals(built), 'the fallback wrote the page');
      } finally {
        await session.wine('reg', 'delete', updaterKey, '/f', '/reg:32');
      }
    });
  }
});

// Imports are looked up before the program's first statement, beside the
// exe first unless its load configuration says otherwise; Wine ignores the
// load configuration (docs/windows-security.md), so what holds here is that
// nothing the exe imports pulls in a DLL that Wine takes from beside it.
test('no DLL that the start-up loads is taken from beside the exe or the working folder', async () => {
  const loadedBy = (trace) => {
    const own = trace.match(/^([0-9a-f]+):trace:loaddll:\S+ Loaded L"C:\\\\cadrix\\\\cadrix\.exe"/m);
    assert.ok(own, 'the launcher was traced');
    return [...trace.matchAll(new RegExp(`^${own[1]}:trace:loaddll:\\S+ Loaded L"([^"]*)" at \\S+ (\\w+)`, 'gm'))]
      .map(([, path, kind]) => ({ path: path.replaceAll('\\\\', '\\'), kind }));
  };
  const first = session.startLauncher({ trace: '+loaddll' });
  assert.deepEqual(await session.outcome(first), { code: 0, messageBox: false });
  const names = [...new Set(loadedBy(first.trace()).map(({ path }) => path.split('\\').pop().toLowerCase()))]
    .filter((name) => name.endsWith('.dll'));
  assert.ok(names.includes('user32.dll') && names.includes('shell32.dll'), names.join(' '));
  const planted = names.flatMap((name) => [join(driveC, 'cadrix', name), join(driveC, 'work', name)]);
  for (const file of planted) writeFileSync(file, readFileSync(doubles.plantedLoader));
  try {
    const launcher = session.startLauncher({ trace: '+loaddll' });
    assert.deepEqual(await session.outcome(launcher), { code: 0, messageBox: false });
    const native = loadedBy(launcher.trace()).filter(({ path, kind }) => kind === 'native' && !path.endsWith('cadrix.exe'));
    assert.deepEqual(native, [], 'only Wine\'s own DLLs');
    assert.equal(existsSync(session.plantedMarker), false, 'no planted DLL ran');
  } finally {
    for (const file of planted) rmSync(file);
  }
});

// Each start holds the page file to itself while it writes it: a second
// start in that moment waits for it, and both open the page.
test('two starts at the same moment both open the page', async () => {
  const base = join(driveC, 'hostile-pairs');
  for (let pair = 0; pair < 3; ++pair) {
    rmSync(base, { recursive: true, force: true });
    const launchers = [0, 1].map(() => session.startLauncher({ variables: { LOCALAPPDATA: 'C:\\hostile-pairs' } }));
    const outcomes = await Promise.all(launchers.map((launcher) => session.outcome(launcher)));
    assert.deepEqual(outcomes, [{ code: 0, messageBox: false }, { code: 0, messageBox: false }], `pair ${pair + 1}`);
    assert.ok(readFileSync(join(base, 'Cadrix/Cadrix.html')).equals(built));
  }
});
