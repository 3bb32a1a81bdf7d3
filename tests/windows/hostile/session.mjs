// One Wine prefix and Xvfb screen of their own for the hostile-machine
// tests, so that they never share state with another Wine test file, and
// the launcher started in it with any LOCALAPPDATA value at all.
import { execFile, spawn, spawnSync } from 'node:child_process';
import { closeSync, copyFileSync, existsSync, mkdirSync, openSync, readFileSync, rmSync, writeFileSync }
  from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { bootPrefix, writeOpenerStandIn } from '../support/prefix.mjs';
import { startScreen } from '../support/screen.mjs';
import { sleep, toWindowsPath } from '../support/wine.mjs';

const root = fileURLToPath(new URL('../../..', import.meta.url));
export const documentPath = join(root, 'build/page/cadrix.html');
const exePath = join(root, 'build/windows/cadrix.exe');

export const work = join(root, 'build/windows-hostile');
export const prefix = join(work, 'prefix');
export const driveC = join(prefix, 'drive_c');
const bin = join(work, 'bin');
const openedLog = join(work, 'opened.txt');
export const messageBoxTitle = '栎盏';

let display;
let xvfb;
let runs = 0;


function env(extra = {}) {
  return {
    ...process.env, DISPLAY: display, WINEPREFIX: prefix, WINEDEBUG: '-all', WINEDLLOVERRIDES: '',
    PATH: `${bin}:${process.env.PATH}`, ...extra,
  };
}

// Wine's servers outlive the command and inherit its pipes: give it none.
function wine(command, args, { extra, stderrTo } = {}) {
  const stderr = stderrTo ? openSync(stderrTo, 'w') : 'ignore';
  const child = spawn(command, args, { env: env(extra), stdio: ['ignore', 'ignore', stderr], cwd: work });
  if (stderrTo) closeSync(stderr);
  const exit = new Promise((resolve, reject) => {
    child.on('error', reject);
    child.on('exit', (code) => resolve(code));
  });
  return { child, exit };
}

async function must(command, args) {
  const code = await wine(command, args).exit;
  if (code !== 0) throw new Error(`${command} ${args.join(' ')} ended with ${code}`);
}

export async function setUp() {
  for (const file of [exePath, documentPath])
    if (!existsSync(file)) throw new Error(`${file} is missing: run make build first`);
  rmSync(work, { recursive: true, force: true });
  mkdirSync(bin, { recursive: true });
  writeOpenerStandIn(bin, openedLog);
  ({ server: xvfb, display } = await startScreen());
  await bootPrefix(must);
  mkdirSync(join(driveC, 'cadrix'));
  copyFileSync(exePath, join(driveC, 'cadrix/cadrix.exe'));
  const built = spawnSync('x86_64-w64-mingw32-gcc-posix', ['-O2', '-Wall', '-Wextra', '-municode', '-o',
    join(driveC, 'cadrix/helper.exe'), fileURLToPath(new URL('helper.c', import.meta.url))], { encoding: 'utf8' });
  if (built.status !== 0) throw new Error(`building the helper failed: ${built.stderr}`);
}

export async function tearDown() {
  if (display) await wine('wineserver', ['-k']).exit.catch(() => {});
  xvfb?.kill();
}

/**
 * Starts the launcher with LOCALAPPDATA set to `localAppData`, tracing the
 * shell's and the file layer's calls.
 */
export function startLauncher(localAppData) {
  const run = join(work, `run-${++runs}`);
  mkdirSync(run);
  writeFileSync(join(run, 'value'), Buffer.from(localAppData, 'utf16le'));
  rmSync(openedLog, { force: true });
  const trace = join(run, 'trace.txt');
  const { exit } = wine('wine', ['C:\\cadrix\\helper.exe', 'run', toWindowsPath(join(run, 'value')),
    'C:\\cadrix\\cadrix.exe'], { extra: { WINEDEBUG: '-all,trace+exec,trace+file' }, stderrTo: trace });
  let exited = false;
  exit.then(() => (exited = true));
  return { exit, get running() { return !exited; }, trace: () => readFileSync(trace, 'utf8') };
}

/** Holds `windowsFile` open without sharing until the returned release(). */
export async function holdOpen(windowsFile) {
  const ready = join(work, `held-${++runs}`);
  const release = `${ready}.release`;
  const { exit } = wine('wine', ['C:\\cadrix\\helper.exe', 'hold', windowsFile, toWindowsPath(ready),
    toWindowsPath(release)]);
  await waitFor('the file to be held', () => existsSync(ready));
  return async () => {
    writeFileSync(release, '');
    return exit;
  };
}

export async function waitFor(what, probe, timeoutMs = 15000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

const run = promisify(execFile);

async function messageBoxes() {
  try {
    const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--name', `^${messageBoxTitle}$`],
      { env: env() });
    return stdout.split('\n').filter(Boolean);
  } catch {
    return []; // none: xdotool exits 1
  }
}

/**
 * How a run ends: by itself, or with the message box, which is dismissed
 * with Return. Gives the exit code and whether the box was shown.
 */
export async function outcome(launcher) {
  const [box] = await waitFor('the launcher to end or show its message', async () =>
    (launcher.running ? messageBoxes() : Promise.resolve([undefined])).then((found) => (found.length ? found : null)));
  if (box === undefined) return { code: await launcher.exit, messageBox: false };
  await run('xdotool', ['key', '--window', box, 'Return'], { env: env() });
  return { code: await launcher.exit, messageBox: true };
}

/** What winebrowser handed the Linux opener, once it has (about 2 s after the exit). */
export const opened = () => waitFor('the opener', () => existsSync(openedLog) && readFileSync(openedLog, 'utf8'));

/**
 * The URL the launcher gave ShellExecuteW, as Wine's shell traced it: whole,
 * or its start when Wine's trace cut it (`cut`).
 */
export function shellUrl(trace) {
  const found = trace.match(/trace:exec:SHELL_execute .* file=L"([^"]*)"(\.\.\.)?/);
  return found ? { url: found[1], cut: Boolean(found[2]) } : undefined;
}

/** Every file opened under `windowsFolder` (as NT names list it), with its access mask. */
export function opensUnder(trace, windowsFolder) {
  return [...trace.matchAll(/trace:file:Nt(?:Create|Open)File .*?access=([0-9a-f]+) .*?name=L"([^"]*)"/g)]
    .map(([, access, name]) => ({ access: parseInt(access, 16), name: name.replaceAll('\\\\', '\\') }))
    .filter(({ name }) => name.startsWith(`\\??\\${windowsFolder}\\`));
}
