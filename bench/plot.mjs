// The report's plot: per-image export time against source megapixels for
// the product, the floor and each peer, drawn on a canvas in Chromium and
// saved as PNG, so the bench needs no plotting package.
import { writeFileSync } from 'node:fs';
import { launch } from '../tests/support/chromium.mjs';

const colours = {
  product: '#d62728', floor: '#1f77b4', 'vips-1': '#2ca02c', vips: '#98df8a', 'magick-1': '#9467bd', magick: '#c5b0d5',
};

/** Points of every converting scenario: [megapixels, ms] per image and series. */
function series(results, peers) {
  const all = Object.fromEntries(Object.keys(colours).map((name) => [name, []]));
  for (const result of results.filter((r) => Object.keys(r.peers).length)) {
    const add = (name, times, at = (i) => i) => times.forEach((t, i) => all[name].push([result.megapixels[at(i)], t]));
    add('product', result.product.exportImages);
    add('floor', result.floor.exportImages);
    for (const peer of peers) {
      if (result.peers[peer.name]) add(peer.name, result.peers[peer.name].images, (i) => result.sample[i]);
    }
  }
  return all;
}

function draw(all, colours) {
  const canvas = document.createElement('canvas');
  canvas.width = 960;
  canvas.height = 600;
  document.body.style.margin = '0';
  document.body.append(canvas);
  const g = canvas.getContext('2d');
  const box = { left: 80, right: 930, top: 40, bottom: 540 };
  const points = Object.values(all).flat().filter(([x, y]) => Number.isFinite(x) && Number.isFinite(y));
  const maxX = Math.ceil(Math.max(...points.map(([x]) => x)) / 4) * 4 || 1;
  const maxY = Math.max(...points.map(([, y]) => y)) * 1.05 || 1;
  const sx = (x) => box.left + (x / maxX) * (box.right - box.left);
  const sy = (y) => box.bottom - (y / maxY) * (box.bottom - box.top);
  g.fillStyle = '#fff';
  g.fillRect(0, 0, canvas.width, canvas.height);
  g.strokeStyle = '#ddd';
  g.fillStyle = '#333';
  g.font = '13px sans-serif';
  const stepY = 10 ** Math.floor(Math.log10(maxY / 2)) * (maxY / 10 ** Math.floor(Math.log10(maxY)) > 5 ? 2 : 1);
  for (let y = 0; y <= maxY; y += stepY) {
    g.beginPath(); g.moveTo(box.left, sy(y)); g.lineTo(box.right, sy(y)); g.stroke();
    g.textAlign = 'right';
    g.fillText(String(Math.round(y)), box.left - 6, sy(y) + 4);
    g.textAlign = 'left';
  }
  for (let x = 0; x <= maxX; x += 4) {
    g.beginPath(); g.moveTo(sx(x), box.top); g.lineTo(sx(x), box.bottom); g.stroke();
    g.fillText(String(x), sx(x) - 6, box.bottom + 18);
  }
  g.fillText('source megapixels', (box.left + box.right) / 2 - 50, box.bottom + 40);
  g.save(); g.translate(16, (box.top + box.bottom) / 2 + 60); g.rotate(-Math.PI / 2);
  g.fillText('export time per image, ms', 0, 0); g.restore();
  g.font = 'bold 15px sans-serif';
  g.fillText('Per-image export time against source size', box.left, 24);
  g.font = '13px sans-serif';
  let legend = box.left + 10;
  for (const [name, pts] of Object.entries(all)) {
    if (!pts.length) continue;
    g.fillStyle = colours[name];
    // A little horizontal spread keeps series of equal sizes apart.
    const shift = Object.keys(all).indexOf(name) * 0.08;
    for (const [x, y] of pts) { g.beginPath(); g.arc(sx(x + shift), sy(y), 3, 0, 2 * Math.PI); g.fill(); }
    g.fillRect(legend, box.top + 6, 10, 10);
    g.fillStyle = '#333';
    g.fillText(name, legend + 14, box.top + 15);
    legend += 24 + g.measureText(name).width;
  }
}

export async function plot(path, results, peers) {
  const browser = await launch();
  try {
    const page = await browser.newPage({ viewport: { width: 960, height: 600 } });
    await page.setContent('<!doctype html><body></body>');
    await page.evaluate(`(${draw})(${JSON.stringify(series(results, peers))}, ${JSON.stringify(colours)})`);
    writeFileSync(path, await page.locator('canvas').screenshot());
  } finally {
    await browser.close();
  }
}
