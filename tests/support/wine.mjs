// Wine sessions for the Windows launcher's tests. Each test file opens its
// own: a fresh prefix and a private X screen (1920 × 1080 unless the file
// asks for another size), the exe
// installed in C:\cadrix, and the launcher started in it as a user would.
// Test files run in parallel and a prefix holds state (registry values,
// planted DLLs), so no two files share one.
import { spawn } from 'node:child_process';
import {
  closeSync, copyFileSync, existsSync, mkdirSync, openSync, readFileSync, rmSync, symlinkSync, writeFileSync,
} from 'node:fs';
import { userInfo } from 'node:os';
import { basename, join } from 'node:path';

import { writeOpenerStandIn } from './host.mjs';
import { documentPath, root } from './paths.mjs';
import {
  sleep, startScreen, waitFor, waitForWindow as waitForWindowOnScreen, windowsNamed as windowsOnScreen,
  xdotool as screenXdotool,
} from './screen.mjs';


// Another build of the exe can be tried against the same tests.
export const exePath = process.env.CADRIX_EXE ?? join(root, 'build/windows/cadrix.exe');
const doublesDir = join(root, 'build/launcher-doubles');
export const doubles = {
  systemLoader: join(doublesDir, 'system_loader/WebView2Loader.dll'),
  plantedLoader: join(doublesDir, 'planted_loader/WebView2Loader.dll'),
  runtime: join(doublesDir, 'runtime/EmbeddedBrowserWebView.dll'),
  helper: join(doublesDir, 'helper/helper.exe'),
  roads: join(doublesDir, 'roads/roads.exe'),
  sdkCheck: join(doublesDir, 'sdk_check/sdk_check.exe'),
};
/** Microsoft's own loader, from its SDK package (third_party/webview2/README.md). */
export const microsoftLoader = join(root, 'third_party/webview2/WebView2Loader.dll');

export const mainWindowTitle = '栎盏 · 图片等比缩放';
export const messageBoxTitle = '栎盏';
// No single run may hang the whole suite.
export const limit = { timeout: 60000 };

// Debian's wine64 has no preloader to reserve the addresses that Windows
// fixes before Linux places anything, and the kernel starts a process's heap
// up to 1 GB after the loader's end (0x7d005000). About one Wine process in
// several thousand got a heap over 0x7ffe0000, where the shared user data
// page must go; it then ended at once with exit 1 and this error, which
// WINEDEBUG=-all hides. Heaps that are not moved (setarch -R) stay clear of
// it; should the error come back, the run names it rather than failing as
// the launcher's own.
const debugChannels = '-all,err+virtual';
const heapOnSharedData = /failed to map the shared user data/;
const heapOnSharedDataText = 'Wine could not start the program: "failed to map the shared user data" '
  + '(its heap took 0x7ffe0000; Wine\'s own failure, before the launcher ran)';

export const toWindowsPath = (unixPath) => 'Z:' + unixPath.replaceAll('/', '\\');

/**
 * A session named `name`, in build/launcher-wine/⟨name⟩, on a screen of
 * `screen` ('1366x768'), with `exe` (the build's, unless given; a function
 * gives it at set-up) installed as C:\cadrix\cadrix.exe. Its paths are known
 * at once; `setUp` boots it and `tearDown` ends it.
 */
export function wineSession(name, { exe = exePath, screen } = {}) {
  const work = join(root, 'build/launcher-wine', name);
  const prefix = join(work, 'prefix');
  const driveC = join(prefix, 'drive_c');
  const bin = join(work, 'bin');
  const openedLog = join(work, 'opened.txt');
  const plantedMarker = join(work, 'planted-marker');
  // Where the launcher is installed, and where it is started from (C:\work):
  // both get a planted WebView2Loader.dll that must never be loaded.
  const appDir = join(driveC, 'cadrix');
  const workingDir = join(driveC, 'work');
  const user = userInfo().username;
  const localAppData = join(driveC, 'users', user, 'AppData/Local');
  const share = join(work, 'share');
  const networkDrive = join(work, 'network-drive');

  let display;
  let xvfb;
  let runs = 0;
  const running = new Set();

  const env = (extra = {}) => ({
    ...process.env, DISPLAY: display, WINEPREFIX: prefix, WINEDEBUG: debugChannels, WINEDLLOVERRIDES: '',
    PATH: `${bin}:${process.env.PATH}`, ...extra,
  });

  // Wine leaves servers behind that inherit any pipe: wait for the exit, not
  // for the streams to close, and give them none. Every Wine process starts
  // with its heap where the loader ends (setarch -R): see heapOnSharedData.
  function spawnWine(command, args, { extra, stderrTo, cwd = workingDir } = {}) {
    const stderr = stderrTo ? openSync(stderrTo, 'w') : 'ignore';
    const child = spawn('setarch', ['-R', command, ...args], { env: env(extra), stdio: ['ignore', 'ignore', stderr], cwd });
    if (stderrTo) closeSync(stderr);
    const exit = new Promise((resolve, reject) => {
      child.on('error', reject);
      child.on('exit', (code) => resolve(code));
    });
    return { child, exit };
  }

  async function must(command, args, options) {
    const code = await spawnWine(command, args, options).exit;
    if (code !== 0) throw new Error(`${command} ${args.join(' ')} ended with ${code}`);
  }

  // A Wine command's own words are kept, so that its failure says whose it is.
  let commands = 0;
  async function wineCommand(args) {
    const stderrTo = join(work, `command-${++commands}.txt`);
    const code = await spawnWine('wine', args, { stderrTo }).exit;
    if (code === 0) return;
    const said = readFileSync(stderrTo, 'utf8');
    throw new Error(`wine ${args.join(' ')} ended with ${code}: ${heapOnSharedData.test(said) ? heapOnSharedDataText : said.trim()}`);
  }

  const xdotool = (...args) => screenXdotool(display, ...args);
  const windowsNamed = (title) => windowsOnScreen(display, title);
  const waitForWindow = (title, timeoutMs) => waitForWindowOnScreen(display, title, timeoutMs);

  // A key sent the moment the box appears can come before it takes input,
  // and an inactive box ignores keys: activate it with a click on its text,
  // then press Return, until the launcher has ended.
  async function dismiss(launcher, box) {
    const exited = Symbol('exited');
    for (let attempt = 0; attempt < 20; ++attempt) {
      await xdotool('mousemove', '--window', box, '20', '10', 'click', '1').catch(() => {});
      await xdotool('key', '--window', box, 'Return').catch(() => {});
      if ((await Promise.race([launcher.exit.then(() => exited), sleep(500)])) === exited) break;
    }
    return launcher.exit;
  }

  return {
    name, work, prefix, driveC, user, localAppData, openedLog, plantedMarker, share, networkDrive,
    system32: join(driveC, 'windows/system32'),
    pageFile: join(localAppData, 'Cadrix/Cadrix.html'),
    windowsLocalAppData: `C:\\users\\${user}\\AppData\\Local`,
    windowsNamed,
    waitForWindow,
    xdotool,

    /** Boots the prefix normally: its HTML component gives the file-URL association. */
    async setUp() {
      const installed = typeof exe === 'function' ? exe() : exe;
      for (const file of [installed, documentPath, ...Object.values(doubles)])
        if (!existsSync(file)) throw new Error(`${file} is missing: run make build and make test-windows`);
      // An aborted earlier run may have left its server up.
      if (existsSync(prefix)) await must('wineserver', ['-k'], { cwd: root }).catch(() => {});
      rmSync(work, { recursive: true, force: true });
      mkdirSync(bin, { recursive: true });
      writeOpenerStandIn(bin, openedLog);
      ({ server: xvfb, display } = await startScreen(screen));
      await must('wineboot', ['--init'], { cwd: root });
      await must('wineserver', ['-w'], { cwd: root });
      // A server that stays up makes each later run take well under a second.
      await must('wineserver', ['-p'], { cwd: root });
      for (const dir of [appDir, workingDir]) {
        mkdirSync(dir, { recursive: true });
        copyFileSync(doubles.plantedLoader, join(dir, 'WebView2Loader.dll'));
      }
      copyFileSync(installed, join(appDir, 'cadrix.exe'));
      for (const program of [doubles.helper, doubles.roads, doubles.sdkCheck])
        copyFileSync(program, join(appDir, basename(program)));
    },

    async tearDown() {
      if (display) await must('wineserver', ['-k'], { cwd: root }).catch(() => {});
      xvfb?.kill();
    },

    /** Makes `share` what \\\\server\\share names in the session: Wine finds UNC names in dosdevices/unc. */
    mapShare() {
      mkdirSync(share, { recursive: true });
      mkdirSync(join(prefix, 'dosdevices/unc/server'), { recursive: true });
      symlinkSync(share, join(prefix, 'dosdevices/unc/server/share'));
    },

    /**
     * Makes R: a drive that Windows reports as remote (DRIVE_REMOTE), on
     * `networkDrive`. Wine's mount manager reads the drive types when it
     * starts: the server starts again.
     */
    async mapNetworkDrive() {
      mkdirSync(networkDrive, { recursive: true });
      symlinkSync(networkDrive, join(prefix, 'dosdevices/r:'));
      await wineCommand(['reg', 'add', 'HKLM\\Software\\Wine\\Drives', '/v', 'r:', '/d', 'network', '/f']);
      // A killed server ends with a status of its own.
      await must('wineserver', ['-k'], { cwd: root }).catch(() => {});
      await must('wineserver', ['-p'], { cwd: root });
    },

    /** A Wine command in the session (wine reg ..., for one), resolved when it succeeds. */
    wine: (...args) => wineCommand(args),

    /**
     * Starts the launcher from C:\work. `mode` picks the test doubles'
     * failure. `variables` are set in the launcher's own environment by the
     * helper (Wine would replace LOCALAPPDATA and TMP given from Linux), any
     * UTF-16 value at all, lone surrogates too; a null value removes the
     * variable. `trace` adds Wine's traces of the shell and the file layer,
     * or of the debug channels it names ('+relay,+loaddll'). `program` starts
     * another of C:\\cadrix's programs the same way (roads.exe, for one).
     * @param {{mode?: string, program?: string, args?: string[], env?: Record<string, string>,
     *   variables?: Record<string, string | null>, trace?: boolean | string}} [options]
     */
    startLauncher({ mode = '', program = 'cadrix.exe', args = [], env: extra = {}, variables, trace = false } = {}) {
      const dir = join(work, `run-${++runs}`);
      mkdirSync(dir, { recursive: true });
      const record = join(dir, 'record.txt');
      const document = join(dir, 'document.html');
      const stderr = join(dir, 'stderr.txt');
      rmSync(openedLog, { force: true });
      let command = [`C:\\cadrix\\${program}`, ...args];
      if (variables) {
        if (args.length > 0) throw new Error('the helper starts the launcher without arguments');
        const entries = Object.entries(variables).map(([key, value]) => (value === null ? key : `${key}=${value}`));
        writeFileSync(join(dir, 'variables'), Buffer.from(entries.map((entry) => `${entry}\0`).join(''), 'utf16le'));
        command = ['C:\\cadrix\\helper.exe', 'run', toWindowsPath(join(dir, 'variables')), ...command];
      }
      const { child, exit } = spawnWine('wine', command, {
        stderrTo: stderr,
        extra: {
          ...(trace ? { WINEDEBUG: `${debugChannels},${trace === true ? 'trace+exec,trace+file' : trace}` } : {}),
          CADRIX_DOUBLE_MODE: mode,
          CADRIX_DOUBLE_RECORD: toWindowsPath(record),
          CADRIX_DOUBLE_DOCUMENT: toWindowsPath(document),
          CADRIX_PLANTED_MARKER: toWindowsPath(plantedMarker),
          ...extra,
        },
      });
      const recorded = () => (existsSync(record) ? readFileSync(record, 'utf8').split('\n').filter(Boolean) : []);
      let exited = false;
      running.add(child);
      // A run fails when the runtime doubles, unloading, found references
      // that the launcher kept or released once too often.
      const ended = exit.then((code) => {
        exited = true;
        running.delete(child);
        if (heapOnSharedData.test(readFileSync(stderr, 'utf8'))) throw new Error(heapOnSharedDataText);
        const unbalanced = recorded().filter((line) => line.startsWith('references') && /=[1-9]|once too often/.test(line));
        if (unbalanced.length > 0) throw new Error(`the launcher left COM references unbalanced: ${unbalanced.join('; ')}`);
        return { code, stderr: readFileSync(stderr, 'utf8') };
      });
      return {
        exit: ended,
        get running() { return !exited; },
        /** The doubles' lines so far. */
        record: recorded,
        document: () => readFileSync(document),
        /** Standard error so far, with Wine's traces when asked for. */
        trace: () => readFileSync(stderr, 'utf8'),
      };
    },

    /** Ends launchers that a failed test left running, so the next starts clean. */
    async stopStrayLaunchers() {
      for (const child of running) child.kill();
      await Promise.all([...running].map((child) => new Promise((resolve) => child.once('exit', resolve))));
    },

    /** Waits for the launcher's message box, dismisses it, and gives the exit. */
    async dismissMessageBox(launcher) {
      const box = await waitForWindow(messageBoxTitle);
      if (!launcher.running) throw new Error('the launcher ended while its message box was up');
      return dismiss(launcher, box);
    },

    /** How a run ends, by itself or with the message box (dismissed): its exit code and which. */
    async outcome(launcher) {
      const box = await waitFor('the launcher to end or show its message box', async () =>
        (launcher.running ? (await windowsNamed(messageBoxTitle))[0] : 'ended'));
      if (box === 'ended') return { code: (await launcher.exit).code, messageBox: false };
      return { code: (await dismiss(launcher, box)).code, messageBox: true };
    },

    /** What winebrowser handed the Linux opener, once it has (about 2 s after the launcher's exit). */
    opened: () => waitFor('the opener', () => existsSync(openedLog) && readFileSync(openedLog, 'utf8').trim()),

    /** Holds `windowsFile` open without sharing until the returned release(), which gives the holder's exit. */
    async holdOpen(windowsFile) {
      const ready = join(work, `held-${++runs}`);
      const release = `${ready}.release`;
      const { exit } = spawnWine('wine', ['C:\\cadrix\\helper.exe', 'hold', windowsFile, toWindowsPath(ready),
        toWindowsPath(release)]);
      await waitFor('the file to be held', () => existsSync(ready));
      return async () => {
        writeFileSync(release, '');
        return exit;
      };
    },
  };
}
