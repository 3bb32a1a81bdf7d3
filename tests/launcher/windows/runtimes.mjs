// WebView2 runtimes as the updater registers them, made in a session's
// prefix: a folder per runtime with its DLL (or not), and its EBWebView value.
import { copyFileSync, mkdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';

export const channels = {
  stable: '{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}',
  beta: '{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}',
  dev: '{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}',
  canary: '{65C35B14-6C1D-4122-AC46-7148CC9D6497}',
  internal: '{BE59E8FD-089A-411B-A3B0-051D9E417818}',
};
const updaterKey = 'SOFTWARE\\Microsoft\\EdgeUpdate';
export const policyKey = 'SOFTWARE\\Policies\\Microsoft\\Edge\\WebView2';
export const runtimeDll = 'EBWebView\\x64\\EmbeddedBrowserWebView.dll';

export function runtimes(session) {
  const { driveC, share } = session;

  /** The Linux path of a folder as Windows reads it from the working folder, C:\work. */
  const unixPathOf = (folder) => {
    if (folder.startsWith('%SystemDrive%\\')) return unixPathOf(`C:${folder.slice(13)}`);
    if (folder.startsWith('\\\\server\\share\\')) return join(share, ...folder.slice(15).split('\\'));
    const fromRoot = folder.startsWith('C:\\') ? folder.slice(3) : `work\\${folder.replace(/^C:/, '')}`;
    return join(driveC, ...fromRoot.split('\\'));
  };

  return {
    unixPathOf,

    /**
     * Makes each entry's runtime folder (unless `made` is false), with its
     * `dll` as the runtime DLL (or none), and registers it (unless
     * `registered` is false) as a value of `type`.
     */
    async install(entries) {
      for (const { scope, channel, folder, dll, made = true, registered = true, type = 'REG_SZ' } of entries) {
        const target = join(unixPathOf(folder.replaceAll('/', '\\')), ...runtimeDll.split('\\'));
        if (made) mkdirSync(join(target, '..'), { recursive: true });
        if (made && dll) copyFileSync(dll, target);
        // The updater is a 32-bit program: its values live in the 32-bit view.
        if (registered) {
          await session.wine('reg', 'add', `${scope}\\${updaterKey}\\ClientState\\${channels[channel]}`,
            '/v', 'EBWebView', '/t', type, '/d', folder, '/f', '/reg:32');
        }
      }
    },

    /** Sets each policy value: { scope, policy, name, type, data }. */
    async setPolicies(values) {
      for (const { scope = 'HKLM', policy, name, type = 'REG_SZ', data } of values)
        await session.wine('reg', 'add', `${scope}\\${policyKey}\\${policy}`, '/v', name, '/t', type, '/d', data, '/f');
    },

    /** Takes away every registration, policy and runtime folder a test made. */
    async removeAll() {
      for (const scope of ['HKLM', 'HKCU']) {
        await session.wine('reg', 'delete', `${scope}\\${updaterKey}`, '/f', '/reg:32').catch(() => {});
        await session.wine('reg', 'delete', `${scope}\\${policyKey}`, '/f').catch(() => {});
      }
      for (const folder of [join(driveC, 'runtimes'), join(driveC, 'work/runtimes'), join(share, 'runtimes')])
        rmSync(folder, { recursive: true, force: true });
    },
  };
}
