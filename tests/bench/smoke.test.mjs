// A few seconds of the benchmark's machinery on three small images: the
// batch maker, the product and the floor page each taking and exporting
// them, the first peer (vipsthumbnail) and the report, so a change to the
// page's ids or progress texts that the bench reads is seen before the next
// `make bench`. No figure is judged here.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch } from '../support/chromium.mjs';
import { root } from '../support/paths.mjs';
import { scratch } from '../support/files.mjs';
import { buildFloor, runFloor, runProduct } from '../../bench/page.mjs';
import { peers, runPeer } from '../../bench/peers.mjs';
import { writeReport } from '../../bench/report.mjs';
import { summarise, imageBounds } from '../../bench/stats.mjs';
import { fit, outputType, sidePixels } from '../../bench/scenarios.mjs';

test('one bench run of the product, the floor and the peers on three small images', async (t) => {
  const { dir } = scratch('bench-smoke', t);
  const job = (kind, w, h, name) => execFileSync(join(root, 'bench/batch.sh'), ['job', kind, '7', String(w), String(h), join(dir, name)]);
  job('jpeg', 640, 480, 'a.jpg');
  job('webp', 480, 640, 'b.webp');
  job('screenshot', 800, 450, 'c.png');
  execFileSync('mkdir', ['-p', join(dir, 'pack/folder')]);
  execFileSync('mv', [join(dir, 'c.png'), join(dir, 'pack/folder/c.png')]);
  execFileSync('zip', ['-q', '-r', '../pack.zip', 'folder'], { cwd: join(dir, 'pack') });

  const scenario = { name: 'smoke', title: 'smoke', printing: true, a: 10, dpi: 300 };
  const side = sidePixels(scenario);
  const items = [['a.jpg', 640, 480, 'image/jpeg'], ['b.webp', 480, 640, 'image/webp'], ['pack/folder/c.png', 800, 450, 'image/png']]
    .map(([path, width, height, type]) => ({ path, width, height, type, bytes: 0, target: fit(width, height, side), out: outputType(true, type) }));
  const run = { paths: ['a.jpg', 'b.webp', 'pack.zip'].map((name) => join(dir, name)), count: 3, scenario, side };

  buildFloor();
  const browser = await launch();
  const browserSession = await browser.newBrowserCDPSession();
  let product;
  let floor;
  try {
    product = await runProduct(browser, browserSession, run);
    floor = await runFloor(browser, browserSession, run);
  } finally {
    await browser.close();
  }
  for (const result of [product, floor]) {
    assert.equal(result.intake.images.length, 3);
    assert.equal(result.export.images.length, 3);
    assert.ok(result.bytes > 0 && result.memory.before.rss > 0 && result.memory.peaks.renderer > 0);
  }
  // make bench fills the size cap's scenario from the floor's output sizes, one per image.
  assert.equal(floor.sizes.length, 3);

  const vips = runPeer(peers[0], items, dir, join(dir, 'out'), scenario.dpi);
  assert.equal(vips.images.length, 3);

  const results = [{
    scenario, images: 3, inputBytes: 1, megapixels: items.map((i) => (i.width * i.height) / 1e6),
    bounds: imageBounds(items), product: summarise([product], items), floor: summarise([floor], items),
    sample: [0, 1, 2], peers: { [peers[0].name]: vips },
  }];
  const machine = { cores: 1, cpu: '', memory: 1, chromium: '', vips: '', magick: '', node: '', runs: 1, peerRuns: 1, quick: true, minutes: 0, load: [0, 0] };
  writeReport(join(dir, 'report.md'), machine, results, peers);
  assert.match(readFileSync(join(dir, 'report.md'), 'utf8'), /\| smoke \| 3 \|/);
});
