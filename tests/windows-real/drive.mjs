// The user flows in the WebView2 view of a running cadrix.exe, started with
// WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS=--remote-debugging-port=⟨port⟩:
//   node tests/windows-real/drive.mjs http://127.0.0.1:⟨port⟩
// run.ps1 starts the exe and calls this; it leaves the window open.
import { test } from 'node:test';

import { runViewFlows } from './flows.mjs';
import { connectView } from './view.mjs';

const endpoint = process.argv[2] ?? 'http://127.0.0.1:9229';

test(`the user flows in the view at ${endpoint}`, { timeout: 10 * 60000 }, async (t) => {
  const view = await connectView(endpoint);
  t.diagnostic(`engine ${view.version}`);
  try {
    await runViewFlows(t, view.page);
  } finally {
    await view.close();
  }
});
