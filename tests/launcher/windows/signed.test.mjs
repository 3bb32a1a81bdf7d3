// The exe as a publisher signs it, started under Wine as a user would: the
// signature changes nothing of what it does.
import assert from 'node:assert/strict';
import { readFileSync, copyFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { scratch } from '../../support/files.mjs';
import { documentPath } from '../../support/paths.mjs';
import { signExe, throwawayPublisher, verifySignature } from '../../support/signing.mjs';
import { doubles, exePath, limit, wineSession } from '../../support/wine.mjs';
import { assertViewMadeAsAsked, closeWindow, viewShown } from './view.mjs';

const folder = scratch('signed');
const signed = join(folder.dir, 'cadrix.exe');
let publisher;
const session = wineSession('signed', { exe: () => signed });
before(async () => {
  publisher = throwawayPublisher();
  const { status, stderr } = await signExe(exePath, signed, { SIGN_KEY: publisher.key, SIGN_CERT: publisher.cert });
  assert.equal(status, 0, stderr);
  await session.setUp();
  copyFileSync(doubles.systemLoader, join(session.system32, 'WebView2Loader.dll'));
}, { timeout: 120000 });
after(async () => {
  await session.tearDown();
  publisher?.remove();
  folder.remove();
});

test('the signed exe verifies, shows the document in its window and exits 0 when closed', limit, async () => {
  assert.ok(verifySignature(signed, publisher.cert).ok);
  const launcher = session.startLauncher();
  const window = await viewShown(session, launcher);
  assertViewMadeAsAsked(launcher.record());
  assert.ok(launcher.document().equals(readFileSync(documentPath)), 'the view got the built document');
  const { code, stderr } = await closeWindow(session, launcher, window);
  assert.equal(code, 0);
  assert.equal(stderr, '');
  rmSync(join(session.system32, 'WebView2Loader.dll'));
});
