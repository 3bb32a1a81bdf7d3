// The Windows launcher end to end under Wine, in one fresh prefix.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { after, before, test } from 'node:test';

import { builtInLoaderTests } from './built-in-loader.mjs';
import { fallbackTests } from './fallback.mjs';
import { plantedMarker, setUp, tearDown } from './support/wine.mjs';
import { viewTests } from './view.mjs';

before(setUp, { timeout: 120000 });
after(tearDown);

fallbackTests();
viewTests();
builtInLoaderTests();

test('no run loaded the WebView2Loader.dll planted beside the exe and in the working folder', () => {
  assert.equal(existsSync(plantedMarker), false);
});
