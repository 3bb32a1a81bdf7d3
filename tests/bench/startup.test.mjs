// The start-up scenario's machinery, one measured round: the screen watcher
// sees the page in the window and in MiniBrowser, and the fallback reaches
// its opener, so a change to the page's background or to the fallback's
// start is seen before the next `make bench`. No figure is judged here.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { measureStartup, startupTable } from '../../bench/startup.mjs';

test('one round of the window, MiniBrowser and the fallback, each seen to start', async () => {
  const times = await measureStartup(1);
  for (const [arm, [ms]] of Object.entries(times)) {
    assert.ok(ms > 0 && ms < 30000, `${arm}: ${ms} ms`);
  }
  assert.match(startupTable(times), /\| the window, exec to the page on the screen \| \d+ \|/);
});
