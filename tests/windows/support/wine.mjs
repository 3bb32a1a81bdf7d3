// One fresh Wine prefix and one Xvfb screen (1920 × 1080) for a whole test
// run, and the launcher run inside them as a user would start it.
import { execFile, spawn } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import { userInfo } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { bootPrefix, writeOpenerStandIn } from './prefix.mjs';
import { startScreen } from './screen.mjs';

const run = promisify(execFile);

export const root = join(dirname(fileURLToPath(import.meta.url)), '../../..');
// Another build of the exe can be tried against the same tests.
export const exePath = process.env.CADRIX_EXE ?? join(root, 'build/windows/cadrix.exe');
export const documentPath = join(root, 'build/page/cadrix.html');
const doublesDir = join(root, 'build/windows-doubles');
export const doubles = {
  systemLoader: join(doublesDir, 'system_loader/WebView2Loader.dll'),
  plantedLoader: join(doublesDir, 'planted_loader/WebView2Loader.dll'),
  runtime: join(doublesDir, 'runtime/EmbeddedBrowserWebView.dll'),
};

const work = join(root, 'build/windows-tests');
export const prefix = join(work, 'prefix');
export const driveC = join(prefix, 'drive_c');
const standIns = join(work, 'bin');
export const openedLog = join(work, 'opened.txt');
export const plantedMarker = join(work, 'planted-marker');
// Where the launcher is installed, and where it is started from: both get a
// planted WebView2Loader.dll that must never be loaded.
const appDir = join(driveC, 'cadrix');
const workingDir = join(driveC, 'work');
export const system32 = join(driveC, 'windows/system32');

export const user = userInfo().username;
export const localAppData = join(driveC, 'users', user, 'AppData/Local');
export const pageFile = join(localAppData, 'Cadrix/Cadrix.html');
export const windowsLocalAppData = `C:\\users\\${user}\\AppData\\Local`;
export const mainWindowTitle = '栎盏 · 图片等比缩放';
export const messageBoxTitle = '栎盏';

let display;
let xvfb;

// Wine leaves servers behind that inherit any pipe: wait for the exit, not
// for the streams to close, and give them none.
function wineCommand(command, args, options = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, { env: wineEnv(), stdio: 'ignore', ...options });
    child.on('error', reject);
    child.on('exit', (code) =>
      code === 0 ? resolve() : reject(new Error(`${command} ${args.join(' ')} ended with ${code}`)));
  });
}

export const toWindowsPath = (unixPath) => 'Z:' + unixPath.replaceAll('/', '\\');
// No single run may hang the whole suite.
export const limit = { timeout: 60000 };

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function wineEnv(extra = {}) {
  return {
    ...process.env,
    DISPLAY: display,
    WINEPREFIX: prefix,
    WINEDEBUG: '-all',
    WINEDLLOVERRIDES: '',
    PATH: `${standIns}:${process.env.PATH}`,
    ...extra,
  };
}

/** Boots the prefix (normally: its HTML component gives the file-URL association). */
export async function setUp() {
  for (const file of [exePath, documentPath, ...Object.values(doubles)])
    if (!existsSync(file)) throw new Error(`${file} is missing: run make build and make test-windows`);
  // An aborted earlier run may have left its server up.
  if (existsSync(prefix)) await wineCommand('wineserver', ['-k']).catch(() => {});
  rmSync(work, { recursive: true, force: true });
  mkdirSync(standIns, { recursive: true });
  writeOpenerStandIn(standIns, openedLog);
  ({ server: xvfb, display } = await startScreen());
  await bootPrefix(wineCommand);
  for (const dir of [appDir, workingDir]) {
    mkdirSync(dir, { recursive: true });
    copyFileSync(doubles.plantedLoader, join(dir, 'WebView2Loader.dll'));
  }
  copyFileSync(exePath, join(appDir, 'cadrix.exe'));
}

export async function tearDown() {
  if (display) await wineCommand('wineserver', ['-k']).catch(() => {});
  xvfb?.kill();
}

let runs = 0;
const running = new Set();

/** Ends launchers that a failed test left running, so the next starts clean. */
export async function stopStrayLaunchers() {
  for (const child of running) child.kill();
  await Promise.all([...running].map((child) => new Promise((resolve) => child.once('exit', resolve))));
}

/**
 * Starts the launcher. `mode` picks the test doubles' failure; `record`
 * and `document` are where they write what they saw.
 * @param {{mode?: string, args?: string[], env?: Record<string, string>}} [options]
 */
export function startLauncher({ mode = '', args = [], env = {} } = {}) {
  const dir = join(work, `run-${++runs}`);
  mkdirSync(dir, { recursive: true });
  const record = join(dir, 'record.txt');
  const document = join(dir, 'document.html');
  const child = spawn('wine', ['C:\\cadrix\\cadrix.exe', ...args], {
    cwd: workingDir,
    env: wineEnv({
      CADRIX_DOUBLE_MODE: mode,
      CADRIX_DOUBLE_RECORD: toWindowsPath(record),
      CADRIX_DOUBLE_DOCUMENT: toWindowsPath(document),
      CADRIX_PLANTED_MARKER: toWindowsPath(plantedMarker),
      ...env,
    }),
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += chunk));
  const exit = new Promise((resolve) => child.on('exit', (code) => resolve({ code, stderr })));
  let exited = false;
  running.add(child);
  exit.then(() => {
    exited = true;
    running.delete(child);
  });
  return {
    exit,
    get running() { return !exited; },
    /** The doubles' lines so far. */
    record: () => (existsSync(record) ? readFileSync(record, 'utf8').split('\n').filter(Boolean) : []),
    document: () => readFileSync(document),
  };
}

/** Polls until `probe` gives something truthy. */
export async function waitFor(what, probe, timeoutMs = 30000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

/** Visible X windows whose whole name is `title`. */
export async function windowsNamed(title) {
  const pattern = `^${title.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`;
  try {
    const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--name', pattern], { env: wineEnv() });
    return stdout.split('\n').filter(Boolean);
  } catch {
    return []; // xdotool exits 1 when nothing matches
  }
}

/** The first visible window named `title`, once there is one. */
export async function waitForWindow(title, timeoutMs) {
  const ids = await waitFor(`a window named ${title}`, async () => {
    const found = await windowsNamed(title);
    return found.length > 0 && found;
  }, timeoutMs);
  return ids[0];
}

export const xdotool = (...args) => run('xdotool', args, { env: wineEnv() });

export const wine = (...args) => wineCommand('wine', args, { cwd: workingDir });

export const pageUrlSeen = () => (existsSync(openedLog) ? readFileSync(openedLog, 'utf8') : '');
