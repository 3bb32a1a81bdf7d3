// The Windows launcher's three roads end to end under Wine, in one session:
// the default-browser fallback, the view through a system-folder loader, and
// the built-in loader through registered runtimes.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { after, before, test } from 'node:test';

import { wineSession } from '../../support/wine.mjs';
import { builtInLoaderTests } from './built-in-loader.mjs';
import { fallbackTests } from './fallback.mjs';
import { viewTests } from './view.mjs';

const session = wineSession('start-up');
before(session.setUp, { timeout: 120000 });
after(session.tearDown);

fallbackTests(session);
viewTests(session);
builtInLoaderTests(session);

test('no run loaded the WebView2Loader.dll planted beside the exe and in the working folder', () => {
  assert.equal(existsSync(session.plantedMarker), false);
});
