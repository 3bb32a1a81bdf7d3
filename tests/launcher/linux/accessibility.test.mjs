// The Linux window as a screen reader meets it: through AT-SPI, on a private
// session bus whose accessibility bus and registry come from Debian's
// at-spi2-core, with a listener in Python's gi over the Atspi typelib
// (atspi_listener.py). Every control's role and name, and what the status
// line and the error area say during an intake, an export and a failure.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import {
  albumZip, closeWindow, colours, pickInFileChooser, privateHome, startDesktop, startProgram, typeKeys,
} from '../../support/desktop.mjs';
import { hostBinary as binary } from '../../support/host.mjs';
import { waitFor, waitForWindow, xdotool } from '../../support/screen.mjs';
import { closing, exportFailure, reasons, settingsMessages, success } from '../../support/texts.mjs';

const title = '栎盏 · 图片等比缩放';
const display = await startDesktop();

// A session bus that starts no service of its own, so that nothing the
// window asks for (the file chooser's portals, dconf) outlives the test.
const sessionConfig = (folder) => `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=${folder}</listen>
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
`;

/** Starts `command` for the test's length, its process ended with the test. */
function startFor(t, command, args, env, stdio = 'ignore') {
  const child = spawn(command, args, { env, stdio });
  t.after(() => child.kill());
  return child;
}

/**
 * The desktop's accessibility services: a session bus and, on it, Debian's
 * at-spi-bus-launcher, which starts the accessibility bus and its registry
 * and ends them when it ends. Gives the bus's address.
 */
async function accessibilityServices(t, desk) {
  const config = join(desk.folder, 'session.conf');
  writeFileSync(config, sessionConfig(desk.env.XDG_RUNTIME_DIR));
  const daemon = startFor(t, 'dbus-daemon', [`--config-file=${config}`, '--nofork', '--print-address=1'], desk.env,
    ['ignore', 'pipe', 'ignore']);
  const address = await new Promise((resolve) => createInterface({ input: daemon.stdout }).once('line', resolve));
  const env = { ...desk.env, DBUS_SESSION_BUS_ADDRESS: address };
  startFor(t, '/usr/libexec/at-spi-bus-launcher', ['--launch-immediately'], env);
  return env;
}

/** The listener: its records as they come, and its commands. */
function startListener(t, env) {
  const child = spawn('/usr/bin/python3', [new URL('atspi_listener.py', import.meta.url).pathname, 'cadrix'],
    { env, stdio: ['pipe', 'pipe', 'inherit'] });
  t.after(() => child.kill());
  const records = [];
  createInterface({ input: child.stdout }).on('line', (line) => records.push(JSON.parse(line)));
  const answer = async (command, key) => {
    const from = records.length;
    child.stdin.write(`${command}\n`);
    const found = await waitFor(`an answer to ${command}`, () => records.slice(from).find((record) => key in record || 'error' in record));
    assert.equal(found.error, undefined, found.error);
    return found[key];
  };
  return {
    ready: () => waitFor('the listener', () => records.some((record) => record.ready)),
    /** What was heard from the regions from the `from`th record on. */
    heard: (from = 0) => records.slice(from).filter((record) => 'heard' in record).map(({ heard, region }) => `${region}: ${heard}`),
    mark: () => records.length,
    tree: () => answer('tree', 'tree'),
    // The tree follows the page a moment later: a button is pressed once it is there by that name.
    async press(name) {
      await waitFor(`a button named ${name}`, async () => (await answer('tree', 'tree'))
        .some((node) => ['push button', 'toggle button'].includes(node.role) && node.name === name));
      return answer(`press ${name}`, 'pressed');
    },
    focus: (name) => answer(`focus ${name}`, 'focused'),
  };
}

/** The first object of the role named `name`. */
function find(tree, role, name) {
  const found = tree.find((node) => node.role === role && node.name === name);
  assert.ok(found, `no ${role} named ${name}`);
  return found;
}

const hasState = (node, state) => node.states.includes(state);

/**
 * The status lines heard, which must come in the order the page writes them:
 * one that the next replaces within moments may go unsaid, as with any
 * screen reader, but none may come out of turn or be other than written.
 */
function assertInTurn(heard, written) {
  const lines = heard.filter((line) => line.startsWith('status bar: ')).map((line) => line.slice('status bar: '.length));
  let at = 0;
  for (const line of lines) {
    const next = written.indexOf(line, at);
    assert.ok(next >= 0, `"${line}" out of turn in ${JSON.stringify(lines)}`);
    at = next + 1;
  }
  return lines;
}

// Bounded, so that a step that fails and leaves a chooser open ends the run, its processes with it.
test('a screen reader finds every control by its role and name and hears the status line and the error area', { timeout: 5 * 60000 }, async (t) => {
  const desk = privateHome(t, display);
  mkdirSync(join(desk.home, 'Downloads'));
  const batch = albumZip(desk.folder, { notAnImage: 'bad.png' });
  const refused = join(desk.folder, 'refused');
  mkdirSync(refused);
  execFileSync('convert', ['-size', '40x30', 'xc:green', join(refused, 'kept.png')]);
  for (let i = 1; i <= 9; i++) writeFileSync(join(refused, `notes ${i}.txt`), 'x\n');
  const notes = join(desk.folder, 'notes.zip');
  execFileSync('zip', ['-q', '-r', notes, 'refused'], { cwd: desk.folder });
  const single = join(desk.folder, 'single.png');
  execFileSync('convert', ['-size', '40x30', 'xc:green', single]);

  const env = await accessibilityServices(t, desk);
  const program = startProgram(t, binary, [], env);
  const window = await waitForWindow(display, title);
  const listener = startListener(t, env);
  await listener.ready();

  await t.test('at load: every control has its role, name, state and range', async () => {
    const tree = await waitFor('the page in the tree', async () => {
      const nodes = await listener.tree();
      return nodes.some((node) => node.role === 'push button' && node.name === '缩放并下载') && nodes;
    });
    const rows = [
      ['push button', '使用说明'],
      ['push button', '拖入图片或 ZIP 压缩包 JPG、PNG、WebP · 支持多选 选择文件'],
      ['toggle button', '印刷尺寸'],
      ['toggle button', '像素尺寸'],
      ['combo box', '缩放方式'],
      ['spin button', '长边 厘米'],
      ['spin button', '印刷分辨率 DPI'],
      ['push button', '缩放并下载'],
      ['notification', '未添加的文件'],
      ['status bar', ''],
      ['table', '图片列表'],
    ];
    for (const [role, name] of rows) find(tree, role, name);
    assert.ok(hasState(find(tree, 'toggle button', '印刷尺寸'), 'pressed'));
    assert.ok(!hasState(find(tree, 'toggle button', '像素尺寸'), 'pressed'));
    assert.ok(!hasState(find(tree, 'push button', '缩放并下载'), 'enabled'), 'the run button is disabled');
    // 1 and 12,000 pixels at 300 DPI, as centimetres to two places; AT-SPI carries them as floats.
    const range = (name) => find(tree, 'spin button', name).range.map((value) => Number(value.toFixed(4)));
    assert.deepEqual(range('长边 厘米'), [0.01, 101.6]);
    assert.deepEqual(range('印刷分辨率 DPI'), [1, 2400]);
  });

  await t.test('the help dialog and its licences disclosure', async () => {
    await listener.press('使用说明');
    const open = await waitFor('the dialog', async () => {
      const nodes = await listener.tree();
      return nodes.some((node) => node.role === 'dialog') && nodes;
    });
    find(open, 'dialog', '使用说明');
    const disclosure = find(open, 'push button', '开源许可');
    assert.deepEqual([hasState(disclosure, 'expandable'), hasState(disclosure, 'expanded')], [true, false]);
    await listener.press('开源许可');
    const expanded = await waitFor('the licences open', async () => {
      const nodes = await listener.tree();
      return hasState(find(nodes, 'push button', '开源许可'), 'expanded') && nodes;
    });
    assert.equal(expanded.length, open.length + 1, 'the licences came into the tree');
    await listener.press('关闭');
    await waitFor('the dialog closed', async () => !(await listener.tree()).some((node) => node.role === 'dialog'));
  });

  await t.test('an intake: its rows by file name with their removal, its progress and its failures heard', async () => {
    const from = listener.mark();
    await listener.press('拖入图片或 ZIP 压缩包 JPG、PNG、WebP · 支持多选 选择文件');
    await pickInFileChooser(display, batch);
    const closingLine = closing(1);
    await waitFor('the closing line heard', () => listener.heard(from).includes(`notification: ${closingLine}`));
    const heard = listener.heard(from);
    assertInTurn(heard, ['正在读取第 1 张图片…', '正在读取第 2 张图片…']);
    assert.deepEqual(heard.filter((line) => line.startsWith('notification: ')),
      [`notification: 相册/bad.png · ${reasons.format}`, `notification: ${closingLine}`]);

    const tree = await listener.tree();
    find(tree, 'table row', '相册/a.png');
    find(tree, 'table row', '相册/b.jpg');
    const remove = find(tree, 'push button', '移除 相册/a.png');
    assert.equal(remove.description, '400 × 300 → 2362 × 1772 像素 · 20 × 15 厘米');
    assert.deepEqual(remove.actions, ['press']);
    find(tree, 'push button', '移除 相册/b.jpg');
  });

  await t.test('an export: its progress and its success heard, and the save notice in the window', async () => {
    const from = listener.mark();
    await listener.press('缩放并下载 ZIP');
    await waitFor('the success heard', () => listener.heard(from).includes(`status bar: ${success(2)}`), 60000);
    const lines = assertInTurn(listener.heard(from), ['正在缩放 1 / 2', '正在缩放 2 / 2', '正在打包…', success(2)]);
    assert.equal(lines.at(-1), success(2));
    // The notice is the window's own, above the page: its text names the saved file, and its two
    // buttons are named for what they do.
    await waitFor('the save notice', async () => (await listener.tree())
      .some((node) => node.name.includes('栎盏-2张.zip') || node.description.includes('栎盏-2张.zip')));
    const tree = await listener.tree();
    find(tree, 'push button', '打开文件夹');
    find(tree, 'push button', '关闭');
  });

  await t.test('a failed export: its failure heard', async () => {
    const drop = '拖入图片或 ZIP 压缩包 JPG、PNG、WebP · 支持多选 选择文件';
    await listener.press('清空');
    await waitFor('the list cleared', async () => (await listener.tree()).some((node) => node.name === drop));
    await listener.press(drop);
    await pickInFileChooser(display, single);
    await waitFor('the row', async () => (await listener.tree()).some((node) => node.name === '移除 single.png'));
    // The file is gone from the disk when the export reads it again.
    rmSync(single);
    const from = listener.mark();
    await listener.press('缩放并下载');
    const failure = `status bar: ${exportFailure}`;
    await waitFor('the failure heard', () => listener.heard(from).includes(failure), 60000);
  });

  await t.test('nine failures: the error area keeps its closing line in view and shows its scroll bar', async () => {
    const drop = '拖入图片或 ZIP 压缩包 JPG、PNG、WebP · 支持多选 选择文件';
    await listener.press('清空');
    await waitFor('the list cleared', async () => (await listener.tree()).some((node) => node.name === drop));
    const from = listener.mark();
    await listener.press(drop);
    await pickInFileChooser(display, notes);
    await waitFor('the closing line heard', () => listener.heard(from).includes(`notification: ${closing(9)}`));
    // WebKitGTK's own scroll bars show only under the pointer; the page draws
    // its thumb in #c3bcee within the area's right 8 pixels, at the end it is
    // scrolled to. Drawn over the white card, its edge is blended: near that
    // colour is the thumb. The area settles in its place with the rows above
    // it, so it is looked for until it is there.
    const channels = (hex) => [0, 2, 4].map((at) => parseInt(hex.slice(at, at + 2), 16));
    const isThumb = (hex) => channels(hex).every((value, i) => Math.abs(value - channels('C3BCEE')[i]) <= 8);
    let seen = [];
    const found = await waitFor('the error area\'s scroll bar', async () => {
      const [x, y, width, height] = find(await listener.tree(), 'notification', '未添加的文件').box;
      const column = Array.from({ length: Math.floor(height / 2) }, (_, i) => [x + width - 4, y + 2 * i]);
      seen = await colours(display, window, column);
      return seen.some(isThumb);
    }, 30000).catch(() => false);
    assert.ok(found, `no scroll bar thumb at the error area's right edge: ${[...new Set(seen)]}`);
    const thumb = seen.map(isThumb);
    assert.ok(thumb.lastIndexOf(true) > thumb.length / 2, 'the thumb is in the lower half: the end is in view');
  });

  await t.test('the fields: a wrong value marks its field and is said; full-width digits count; each unit its range', async () => {
    const side = () => waitFor('the tree', async () => find(await listener.tree(), 'spin button', '长边 厘米'));
    let from = listener.mark();
    await listener.focus('长边 厘米');
    await typeKeys(display, window, ['ctrl+a', 'BackSpace']);
    await waitFor('the field marked', async () => hasState(await side(), 'invalid-entry'));
    assert.equal((await side()).description, settingsMessages.side);
    await waitFor('the message heard', () => listener.heard(from).some((line) => line.endsWith(`: ${settingsMessages.side}`)));

    // As a Chinese input method in full-width mode types them. xdotool types
    // a character missing from the keymap by binding it to a spare key for a
    // moment; GTK may read that key before it learns the new binding, so the
    // digits are typed again, into an empty field, until they come through.
    // This comes last: a binding left behind would garble the paths typed
    // into the file chooser.
    from = listener.mark();
    await waitFor('15 cm taken', async () => {
      await xdotool(display, 'type', '--delay', '20', '１５');
      try {
        return await waitFor('the digits', async () => (await side()).value === 15, 3000);
      } catch {
        await typeKeys(display, window, ['ctrl+a', 'BackSpace']);
        return false;
      }
    }, 60000);
    assert.ok(!hasState(await side(), 'invalid-entry'));
    assert.equal((await side()).description, '');
    // 15 cm at 300 DPI: 15 ÷ 2.54 × 300 = 1771.65 → 1772 pixels.
    await waitFor('the summary heard', () => listener.heard(from).some((line) => line.endsWith(': 长边 1772 像素 · 保持原比例')));
    await typeKeys(display, window, ['ctrl+a']);
    await xdotool(display, 'type', '20');
    await waitFor('20 cm again', async () => (await side()).value === 20);

    await listener.press('像素尺寸');
    const pixels = await waitFor('pixel units', async () => {
      const nodes = await listener.tree();
      return nodes.some((node) => node.name === '长边 像素') && nodes;
    });
    assert.deepEqual(find(pixels, 'spin button', '长边 像素').range, [1, 12000]);
    assert.ok(!pixels.some((node) => node.name === '印刷分辨率 DPI'), 'no DPI field in pixel units');
    await listener.press('印刷尺寸');
    await side();
  });

  await closeWindow(display, window);
  assert.equal((await program.exited).code, 0);
});
