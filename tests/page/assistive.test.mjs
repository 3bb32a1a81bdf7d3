// What Chromium's accessibility tree gives a screen reader, read through the
// DevTools protocol as the browser computes it: the list's rows by file
// name, each removal named by its file and described by its detail line, the
// number fields as spin buttons with their range, a wrong one marked and
// described by the message, and the error area named.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch } from '../support/chromium.mjs';
import { withPage, intake, fillSettings } from '../support/page.mjs';
import { file, pngFile } from '../support/files.mjs';
import { settingsMessages } from '../support/texts.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

/** Chromium's tree as records: role, name, description and the properties that are set. */
async function accessibilityTree(page) {
  const client = await page.context().newCDPSession(page);
  await client.send('Accessibility.enable');
  const { nodes } = await client.send('Accessibility.getFullAXTree');
  await client.detach();
  return nodes.filter((node) => !node.ignored).map((node) => ({
    role: node.role?.value,
    name: node.name?.value ?? '',
    description: node.description?.value ?? '',
    ...Object.fromEntries((node.properties ?? []).map(({ name, value }) => [name, value.value])),
  }));
}

function find(tree, role, name) {
  const found = tree.find((node) => node.role === role && node.name === name);
  assert.ok(found, `no ${role} named ${name}: ${tree.filter((node) => node.role === role).map((node) => node.name).join(' | ')}`);
  return found;
}

test('the rows, their removal, the fields and the error area as Chromium exposes them', async () => {
  await withPage(browser, async (handle) => {
    const { page } = handle;
    await intake(handle, [pngFile('相册 a.png', 40, 30), pngFile('b.png', 30, 40), file('notes.txt', 'x')]);
    let tree = await accessibilityTree(page);
    find(tree, 'grid', '图片列表');
    find(tree, 'row', '相册 a.png');
    find(tree, 'row', 'b.png');
    const removal = find(tree, 'button', '移除 相册 a.png');
    assert.equal(removal.description, '40 × 30 → 2362 × 1772 像素 · 20 × 15 厘米');
    find(tree, 'button', '移除 b.png');
    find(tree, 'alert', '未添加的文件');
    const side = find(tree, 'spinbutton', '长边 厘米');
    // 1 and 12,000 pixels at 300 DPI, in centimetres to two places; the tree holds them as floats.
    assert.deepEqual([side.valuemin, side.valuemax].map((value) => Number(value.toFixed(4))), [0.01, 101.6]);
    assert.equal(side.invalid, 'false');
    const resolution = find(tree, 'spinbutton', '印刷分辨率 DPI');
    assert.deepEqual([resolution.valuemin, resolution.valuemax], [1, 2400]);

    await fillSettings(page, { units: 'pixels', mode: 'box', b: '' });
    tree = await accessibilityTree(page);
    const second = find(tree, 'spinbutton', '最大高度 像素');
    assert.deepEqual([second.invalid, second.description], ['true', settingsMessages.side]);
    assert.deepEqual([find(tree, 'spinbutton', '最大宽度 像素').valuemax, find(tree, 'spinbutton', '最大宽度 像素').invalid],
      [12000, 'false']);
  });
});

test('the licences disclosure says whether it is open', async () => {
  await withPage(browser, async ({ page }) => {
    await page.click('#help');
    find(await accessibilityTree(page), 'dialog', '使用说明');
    assert.equal(find(await accessibilityTree(page), 'button', '开源许可').expanded, false);
    await page.click('#licencesToggle');
    assert.equal(find(await accessibilityTree(page), 'button', '开源许可').expanded, true);
    assert.equal(await page.isVisible('#licences'), true);
  });
});
