// A short, seeded run of the fuzzer (make fuzz runs the long one). A failure
// names the seed and batch; the batch's inputs are saved under build/fuzz.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { launch } from '../support/chromium.mjs';
import { root } from '../support/paths.mjs';
import { runFuzz } from '../../fuzz/harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

test('a thousand mutated images and archives: no crash, hang, lost item or unreported failure', async (t) => {
  const { figures, findings } = await runFuzz({
    seed: 20261231, count: 1000, browser, findingsDir: join(root, 'build/fuzz'),
  });
  t.diagnostic(JSON.stringify(figures));
  assert.deepEqual(findings, []);
  assert.ok(figures.accepted > 0 && figures.refused > 0, 'the mutants reach both outcomes');
});
