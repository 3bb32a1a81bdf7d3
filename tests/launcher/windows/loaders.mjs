// One table of runtime set-ups, each run through both roads to the runtime:
// Microsoft's WebView2Loader.dll in the prefix's system folder, and the
// built-in loader with no loader there. For each road a row records what a
// user's machine would see: the probe's result and version text and the
// immediate result of creation (roads.exe, calling the loader's exports as
// the launcher does), then the exe itself: which runtime DLL it loaded, with
// which arguments, and whether the view or the fallback followed. A row
// names one outcome for both roads, or one for each and why they differ
// (docs/webview2-loader.md). Every view must be made as the launcher asks,
// and every run must give back each COM reference it took, through either
// loader.
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { after, afterEach, before, beforeEach, describe, test } from 'node:test';

import { root } from '../../support/paths.mjs';
import { waitFor } from '../../support/screen.mjs';
import { doubles, limit, mainWindowTitle, microsoftLoader } from '../../support/wine.mjs';
import { clearFallback } from './fallback.mjs';
import { runtimes } from './runtimes.mjs';
import { assertViewMadeAsAsked, dataFolderIn } from './view.mjs';

const good = doubles.runtime;
// A DLL without the runtime's creation export.
const noExport = doubles.plantedLoader;

const found = (version, folder, runtimeType = 0) => ({
  probe: `result=0x00000000 version=${version}`,
  immediate: '0x00000000',
  runtime: `first=1 runtimeType=${runtimeType} options=null module=${folder}\\EBWebView\\x64\\EmbeddedBrowserWebView.dll`,
  shown: 'view',
});
const absent = { probe: 'result=0x80070002 version=(null)', immediate: '0x80070002', runtime: null, shown: 'fallback' };

const at = (scope, channel, folder, dll = good) => ({ scope, channel, folder, dll });
// A policy value named after the program's own file name.
const thisProgram = Symbol('the program\'s file name');
const stable = (scope, folder, dll) => at(scope, 'stable', folder, dll);
// Six folders of 50 characters: any path in them is beyond MAX_PATH (260).
const deep = Array(6).fill('d'.repeat(50)).join('\\');

/**
 * Every row: its set-up (`runtimes`, `policies`, `env`, and `from`, the
 * programs' folder under C:\\cadrix), and `both` or `microsoft` and `builtIn`.
 */
export const table = [
  { name: 'machine-wide only', runtimes: [stable('HKLM', 'C:\\runtimes\\a\\120.0.2210.91')],
    both: found('120.0.2210.91', 'C:\\runtimes\\a\\120.0.2210.91') },
  { name: 'per-user only', runtimes: [stable('HKCU', 'C:\\runtimes\\b\\120.0.0.0')],
    both: found('120.0.0.0', 'C:\\runtimes\\b\\120.0.0.0') },
  { name: 'both, the machine-wide one higher',
    runtimes: [stable('HKLM', 'C:\\runtimes\\a\\130.0.0.0'), stable('HKCU', 'C:\\runtimes\\b\\120.0.0.0')],
    both: found('130.0.0.0', 'C:\\runtimes\\a\\130.0.0.0') },
  { name: 'both, the per-user one higher: machine-wide still first',
    runtimes: [stable('HKLM', 'C:\\runtimes\\a\\120.0.0.0'), stable('HKCU', 'C:\\runtimes\\b\\130.0.0.0')],
    both: found('120.0.0.0', 'C:\\runtimes\\a\\120.0.0.0') },
  { name: 'machine-wide folder missing, per-user good',
    runtimes: [{ ...stable('HKLM', 'C:\\runtimes\\gone\\130.0.0.0'), made: false },
      stable('HKCU', 'C:\\runtimes\\b\\120.0.0.0')],
    both: found('120.0.0.0', 'C:\\runtimes\\b\\120.0.0.0') },
  { name: 'machine-wide DLL missing, per-user good',
    runtimes: [stable('HKLM', 'C:\\runtimes\\a\\130.0.0.0', null), stable('HKCU', 'C:\\runtimes\\b\\120.0.0.0')],
    both: found('120.0.0.0', 'C:\\runtimes\\b\\120.0.0.0') },
  { name: 'machine-wide DLL missing', runtimes: [stable('HKLM', 'C:\\runtimes\\a\\120.0.0.0', null)], both: absent },
  { name: 'machine-wide export missing, per-user good: neither loader looks past a DLL that exists',
    runtimes: [stable('HKLM', 'C:\\runtimes\\a\\130.0.0.0', noExport), stable('HKCU', 'C:\\runtimes\\b\\120.0.0.0')],
    both: { probe: 'result=0x00000000 version=130.0.0.0', immediate: '0x8007007F', runtime: null, shown: 'fallback' } },
  ...['beta', 'dev', 'canary', 'internal'].flatMap((channel) => [
    { name: `${channel} alone`, runtimes: [at('HKLM', channel, 'C:\\runtimes\\p\\125.0.0.0')],
      both: found(`125.0.0.0 ${channel}`, 'C:\\runtimes\\p\\125.0.0.0') },
    { name: `${channel}, newer, beside the release channel`,
      runtimes: [at('HKLM', channel, 'C:\\runtimes\\p\\125.0.0.0'), stable('HKCU', 'C:\\runtimes\\s\\120.0.0.0')],
      both: found('120.0.0.0', 'C:\\runtimes\\s\\120.0.0.0') },
  ]),
  { name: 'older than 86.0.616.0', runtimes: [stable('HKLM', 'C:\\runtimes\\a\\86.0.615.0')], both: absent },
  { name: 'exactly 86.0.616.0', runtimes: [stable('HKLM', 'C:\\runtimes\\a\\86.0.616.0')],
    both: found('86.0.616.0', 'C:\\runtimes\\a\\86.0.616.0') },
  { name: 'malformed: not a version', runtimes: [stable('HKLM', 'C:\\runtimes\\a\\latest')], both: absent },
  { name: 'malformed: a trailing backslash', runtimes: [stable('HKLM', 'C:\\runtimes\\a\\120.0.0.0\\')], both: absent },
  { name: 'malformed: leading zeros', runtimes: [stable('HKLM', 'C:\\runtimes\\a\\0120.00.0.0')],
    both: found('0120.00.0.0', 'C:\\runtimes\\a\\0120.00.0.0') },
  { name: 'malformed: three parts', runtimes: [stable('HKLM', 'C:\\runtimes\\a\\120.0.0')],
    microsoft: found('120.0.0', 'C:\\runtimes\\a\\120.0.0'), builtIn: absent,
    why: 'the built-in loader takes only the four numbers the updater writes' },
  // Both name a runtime in the working folder, C:\\work. Microsoft's loader
  // finds the relative one there but cannot load it by that name once the
  // DLL search is the system folder's; the drive-relative one it loads.
  { name: 'a relative folder', runtimes: [stable('HKLM', 'runtimes\\a\\120.0.0.0')],
    microsoft: { probe: 'result=0x00000000 version=120.0.0.0', immediate: '0x8007007E', runtime: null, shown: 'fallback' },
    builtIn: absent, why: 'the built-in loader takes only a whole drive path' },
  { name: 'a drive-relative folder', runtimes: [stable('HKLM', 'C:runtimes\\a\\120.0.0.0')],
    microsoft: found('120.0.0.0', 'C:\\work\\runtimes\\a\\120.0.0.0'),
    builtIn: absent, why: 'the built-in loader loads no code from wherever the working folder happens to be' },
  { name: 'forward slashes', runtimes: [stable('HKLM', 'C:/runtimes/a/120.0.0.0')], both: absent },
  { name: 'an expandable string value', runtimes: [{ ...stable('HKLM', 'C:\\runtimes\\a\\120.0.0.0'), type: 'REG_EXPAND_SZ' }],
    both: found('120.0.0.0', 'C:\\runtimes\\a\\120.0.0.0') },
  // Neither fills in the variable: the folder is no drive path then.
  { name: 'an expandable string value naming a variable',
    runtimes: [{ ...stable('HKLM', '%SystemDrive%\\runtimes\\a\\120.0.0.0'), type: 'REG_EXPAND_SZ' }],
    both: absent },
  { name: 'a folder on a network share', runtimes: [stable('HKLM', '\\\\server\\share\\runtimes\\120.0.0.0')],
    microsoft: { ...found('120.0.0.0', 'UNC\\server\\share\\runtimes\\120.0.0.0') },
    builtIn: absent, why: 'the built-in loader loads no code over the network' },
  { name: 'every documented WEBVIEW2_ variable set',
    runtimes: [stable('HKLM', 'C:\\runtimes\\a\\120.0.0.0'), at('HKLM', 'canary', 'C:\\runtimes\\c\\125.0.0.0'),
      { ...stable('HKLM', 'C:\\runtimes\\fixed'), registered: false }],
    env: {
      WEBVIEW2_BROWSER_EXECUTABLE_FOLDER: 'C:\\runtimes\\fixed',
      WEBVIEW2_USER_DATA_FOLDER: 'C:\\elsewhere',
      WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS: '--remote-debugging-port=9222',
      WEBVIEW2_RELEASE_CHANNEL_PREFERENCE: '1',
      WEBVIEW2_CHANNEL_SEARCH_KIND: '1',
      WEBVIEW2_RELEASE_CHANNELS: '3',
    },
    both: found('120.0.0.0', 'C:\\runtimes\\a\\120.0.0.0') },
  { name: 'the machine policy BrowserExecutableFolder',
    runtimes: [stable('HKLM', 'C:\\runtimes\\a\\120.0.0.0'),
      { ...stable('HKLM', 'C:\\runtimes\\fixed'), registered: false }],
    policies: [{ policy: 'BrowserExecutableFolder', name: '*', data: 'C:\\runtimes\\fixed' }],
    // A fixed-version runtime: the version is the DLL's own (runtime_version.rc).
    microsoft: found('131.0.2903.70', 'C:\\runtimes\\fixed', 1),
    builtIn: found('120.0.0.0', 'C:\\runtimes\\a\\120.0.0.0'),
    why: 'the built-in loader starts only a runtime the updater registered' },
  ...[['ReleaseChannelPreference', 'REG_SZ'], ['ChannelSearchKind', 'REG_DWORD']].map(([policy, type]) => ({
    name: `the machine policy ${policy} 1, for this program by name`,
    runtimes: [stable('HKLM', 'C:\\runtimes\\a\\120.0.0.0'), at('HKCU', 'beta', 'C:\\runtimes\\b\\124.0.0.0'),
      at('HKLM', 'canary', 'C:\\runtimes\\c\\125.0.0.0')],
    policies: [{ policy, name: '*', type, data: '0' }, { policy, name: thisProgram, type, data: '1' }],
    both: found('125.0.0.0 canary', 'C:\\runtimes\\c\\125.0.0.0') })),
  { name: 'the machine policy ReleaseChannels "1,3"',
    runtimes: [stable('HKLM', 'C:\\runtimes\\a\\120.0.0.0'), at('HKCU', 'beta', 'C:\\runtimes\\b\\124.0.0.0'),
      at('HKLM', 'canary', 'C:\\runtimes\\c\\125.0.0.0')],
    policies: [{ policy: 'ReleaseChannels', name: '*', data: '1,3' }],
    both: found('124.0.0.0 beta', 'C:\\runtimes\\b\\124.0.0.0') },
  { name: 'the machine policy ReleaseChannels " , ", which leaves no channel',
    runtimes: [stable('HKLM', 'C:\\runtimes\\a\\120.0.0.0')],
    policies: [{ policy: 'ReleaseChannels', name: '*', data: ' , ' }], both: absent },
  { name: 'the machine policy ReleaseChannels as a DWORD, which neither reads',
    runtimes: [stable('HKLM', 'C:\\runtimes\\a\\120.0.0.0'), at('HKCU', 'beta', 'C:\\runtimes\\b\\124.0.0.0')],
    policies: [{ policy: 'ReleaseChannels', name: '*', type: 'REG_DWORD', data: '1' }],
    both: found('120.0.0.0', 'C:\\runtimes\\a\\120.0.0.0') },
  { name: 'the undocumented machine policy DowngradeVersion at the runtime\'s own version',
    runtimes: [stable('HKLM', 'C:\\runtimes\\a\\120.0.0.0')],
    policies: [{ policy: 'DowngradeVersion', name: thisProgram, data: '120.0.0.0' }],
    // Microsoft's loader then takes the folder as a fixed-version runtime:
    // the DLL's file version (runtime_version.rc), runtime type 1.
    microsoft: found('131.0.2903.70', 'C:\\runtimes\\a\\120.0.0.0', 1),
    builtIn: found('120.0.0.0', 'C:\\runtimes\\a\\120.0.0.0'),
    why: 'the built-in loader does not read it: the same DLL starts either way' },
  { name: 'a per-user ReleaseChannelPreference, which neither reads',
    runtimes: [stable('HKLM', 'C:\\runtimes\\a\\120.0.0.0'), at('HKLM', 'canary', 'C:\\runtimes\\c\\125.0.0.0')],
    policies: [{ scope: 'HKCU', policy: 'ReleaseChannelPreference', name: '*', data: '1' }],
    both: found('120.0.0.0', 'C:\\runtimes\\a\\120.0.0.0') },
  { name: 'the program in a folder beyond 260 characters, with a ReleaseChannels policy for it by name',
    from: deep,
    runtimes: [stable('HKLM', 'C:\\runtimes\\a\\120.0.0.0'), at('HKLM', 'beta', 'C:\\runtimes\\b\\124.0.0.0')],
    policies: [{ policy: 'ReleaseChannels', name: '*', data: '0' }, { policy: 'ReleaseChannels', name: thisProgram, data: '1' }],
    both: found('124.0.0.0 beta', 'C:\\runtimes\\b\\124.0.0.0') },
  { name: 'no runtime at all', runtimes: [], both: absent },
];

const roads = ['microsoft', 'built-in'];

/** Runs rows `part` of `parts` (every parts-th row) through both roads in `session`. */
export function loaderTableTests(session, part, parts) {
  const { install, removeAll, setPolicies } = runtimes(session);
  const systemLoader = join(session.system32, 'WebView2Loader.dll');
  const dataFolder = dataFolderIn(session);

  function placeLoader(road) {
    if (road === 'microsoft') copyFileSync(microsoftLoader, systemLoader);
    else rmSync(systemLoader, { force: true });
  }

  // The programs, copied into `from` under C:\\cadrix when a row asks.
  function programsIn(from) {
    if (!from) return { roads: 'roads.exe', cadrix: 'cadrix.exe' };
    const folder = join(session.driveC, 'cadrix', ...from.split('\\'));
    mkdirSync(folder, { recursive: true });
    for (const program of ['roads.exe', 'cadrix.exe']) copyFileSync(join(session.driveC, 'cadrix', program), join(folder, program));
    return { roads: `${from}\\roads.exe`, cadrix: `${from}\\cadrix.exe` };
  }

  async function outcome(road, env, programs) {
    placeLoader(road);
    const calls = session.startLauncher({ program: programs.roads, args: [road, 'C:\\roads-data'], env });
    await calls.exit;
    const line = (start) => calls.record().find((entry) => entry.startsWith(start))?.slice(start.length);

    clearFallback(session);
    const launcher = session.startLauncher({ program: programs.cadrix, env });
    await waitFor('the view or the end of the launcher', () =>
      !launcher.running || launcher.record().some((entry) => entry.startsWith('NavigateToString')));
    let shown = 'fallback';
    if (launcher.running) {
      shown = 'view';
      assertViewMadeAsAsked(launcher.record());
      await session.xdotool('key', '--window', await session.waitForWindow(mainWindowTitle), 'alt+F4');
    }
    assert.equal((await launcher.exit).code, 0, `${road}: the launcher's exit`);
    // The data folder is the launcher's; Microsoft's loader hands the runtime
    // a handler of its own, wrapping the launcher's. Each is named by its
    // module's file name, which a long path must not garble.
    const exeCreated = launcher.record().find((entry) => entry.startsWith('CreateWebViewEnvironmentWithOptionsInternal '));
    const handlerFrom = road === 'microsoft' ? 'WebView2Loader.dll' : programs.cadrix.split('\\').at(-1);
    const runtime = exeCreated
      ?.replace('CreateWebViewEnvironmentWithOptionsInternal ', '')
      .replace(` dataFolder=${dataFolder}`, '')
      .replace(` handlerFrom=${handlerFrom}`, '') ?? null;
    return { probe: line('probe ') ?? null, immediate: line('create immediate=') ?? null, runtime, shown };
  }

  describe(`both loaders, rows ${part + 1} of every ${parts}`, () => {
    before(session.mapShare);
    afterEach(session.stopStrayLaunchers);
    afterEach(removeAll);
    after(() => rmSync(systemLoader, { force: true }));

    table.forEach((row, index) => {
      if (index % parts !== part) return;
      test(row.name, limit, async () => {
        await install(row.runtimes);
        // roads.exe is a program of another name: a value for the program goes under both names.
        await setPolicies((row.policies ?? []).flatMap((value) => (value.name === thisProgram
          ? ['cadrix.exe', 'roads.exe'].map((name) => ({ ...value, name }))
          : [value])));
        const programs = programsIn(row.from);
        const seen = {};
        for (const road of roads) seen[road] = await outcome(road, row.env ?? {}, programs);
        assert.deepEqual(seen, {
          microsoft: row.both ?? row.microsoft,
          'built-in': row.both ?? row.builtIn,
        }, row.why);
      });
    });
  });
}

/** The launcher's own declarations held against Microsoft's WebView2.h, in `session`. */
export function sdkHeaderTests(session) {
  test('every slot the launcher calls and every IID it answers to are those of Microsoft\'s WebView2.h', limit, async () => {
    const check = session.startLauncher({ program: 'sdk_check.exe' });
    assert.equal((await check.exit).code, 0);
    const lines = check.record();
    const slots = lines.filter((line) => line.startsWith('slot ')).map((line) => line.match(/^slot (\S+) ours=(-?\d+) sdk=(-?\d+)$/));
    assert.deepEqual(slots.map(([, method, ours]) => `${method} ${ours}`), [
      'ICoreWebView2Environment::CreateCoreWebView2Controller 3',
      'ICoreWebView2Controller::put_Bounds 6',
      'ICoreWebView2Controller::MoveFocus 12',
      'ICoreWebView2Controller::NotifyParentWindowPositionChanged 23',
      'ICoreWebView2Controller::Close 24',
      'ICoreWebView2Controller::get_CoreWebView2 25',
      'ICoreWebView2::get_Settings 3',
      'ICoreWebView2::NavigateToString 6',
      'ICoreWebView2Settings::put_AreDevToolsEnabled 12',
      'ICoreWebView2Settings::put_AreDefaultContextMenusEnabled 14',
      'ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler::Invoke 3',
      'ICoreWebView2CreateCoreWebView2ControllerCompletedHandler::Invoke 3',
    ]);
    for (const [, method, ours, sdk] of slots) assert.equal(ours, sdk, `${method}: the SDK's slot`);

    // The header gives each IID as MIDL_INTERFACE("...") before the interface's name.
    const header = readFileSync(join(root, 'third_party/webview2/include/WebView2.h'), 'utf8');
    const iids = lines.filter((line) => line.startsWith('iid '));
    assert.equal(iids.length, 2);
    for (const line of iids) {
      const [, name, iid] = line.match(/^iid (\S+) \{(.+)\}$/);
      const declared = header.match(new RegExp(`MIDL_INTERFACE\\("([0-9a-f-]+)"\\)\\s+${name} : public IUnknown`));
      assert.ok(declared, `${name} is in the header`);
      assert.equal(iid.toLowerCase(), declared[1], name);
    }
  });
}
