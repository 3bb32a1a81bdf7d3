// The Linux window's notice as a user meets it: one at a time, whatever
// the number of downloads; its buttons by the names assistive technology
// reads, one Tab stop each and none for its text; focus back in the page
// once it is closed; its selected text readable.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { scratch } from '../../support/files.mjs';
import {
  click, closeWindow, privateHome, startDesktop, startProgram,
} from '../../support/desktop.mjs';
import { waitForWindow, xdotool } from '../../support/screen.mjs';
import { configureDownloads, harness, harnessTitle } from './facility.mjs';

const display = await startDesktop();
const run = promisify(execFile);
// A notice that never comes fails the test rather than holding the run.
const limit = { timeout: 120_000 };

const saved = (name, folder) => `notice info 已保存“${name}”到 ${folder}。`;

/**
 * The harness on a page with one text field, focused, that saves a file of
 * the typed name when Enter is pressed, after saving each of `atLoad`; and
 * `onLeave`, if named, as a Tab takes focus out of the field.
 */
async function startPage(t, atLoad, onLeave) {
  const desk = privateHome(t, display);
  const folder = configureDownloads(desk.home);
  const document = join(desk.folder, 'page.html');
  writeFileSync(document, `<!doctype html><meta charset="utf-8"><title>test</title><body><input><script>
const save = (name) => {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([name]));
  link.download = name;
  document.body.append(link);
  link.click();
  // The field stays the page's one stop of the Tab key.
  link.remove();
};
// Focused now, not when the engine gets round to autofocus: under load
// that came after the first keys, which then went nowhere.
document.querySelector('input').focus();
for (const name of ${JSON.stringify(atLoad)}) save(name);
const onLeave = ${JSON.stringify(onLeave ?? null)};
document.querySelector('input').addEventListener('keydown', (event) => {
  // As the Tab takes focus out of the field, and only then: activating the
  // window blurs the field too, and under load that save ended before the
  // Tab was pressed.
  if (onLeave && event.key === 'Tab') event.target.addEventListener('blur', () => save(onLeave), { once: true });
  if (event.key !== 'Enter') return;
  save(event.target.value + '.txt');
  event.target.value = '';
});
</script>\n`);
  const program = startProgram(t, harness, [document], desk.env);
  const window = await waitForWindow(display, harnessTitle);
  return { folder, program, window };
}

/**
 * Gives the window the keyboard, as a window manager does, and waits until
 * GTK has it: keys sent before then go nowhere.
 */
async function activate(program, window) {
  await xdotool(display, 'windowfocus', '--sync', window);
  await program.until(() => program.lines.findLast((line) => /^(in)?active$/.test(line)) === 'active',
    'the window to be active');
}

/** The lines the harness printed after the `from`th, that start with `prefix`. */
const linesAfter = (program, from, prefix) => program.lines.slice(from).filter((line) => line.startsWith(prefix));

/** The notice drawn last and what followed it: its buttons, its text's box and the count. */
function lastNotice(program) {
  const at = program.lines.findLastIndex((line) => line.startsWith('notice '));
  const next = program.lines.slice(at + 1);
  const end = next.findIndex((line) => line.startsWith('notices '));
  return {
    text: program.lines[at],
    buttons: next.slice(0, end).filter((line) => line.startsWith('button '))
      .map((line) => { const [, name, x, y] = line.split(' '); return { name, at: [Number(x), Number(y)] }; }),
    box: next.slice(0, end).find((line) => line.startsWith('text '))?.split(' ').slice(1).map(Number),
    count: end < 0 ? undefined : next[end],
  };
}

/** Resolves once a notice naming `name` has been drawn with everything after it. */
async function noticeFor(program, name, folder) {
  await program.until(() => {
    const notice = lastNotice(program);
    return notice.text === saved(name, folder) && notice.count !== undefined;
  }, `the notice for ${name}`);
  return lastNotice(program);
}

test('every download\'s notice takes the last one\'s place: the window never holds two', limit, async (t) => {
  const { folder, program, window } = await startPage(t, ['one.txt']);
  assert.equal((await noticeFor(program, 'one.txt', folder)).count, 'notices 1');
  await activate(program, window);
  // Typed into the page's field, which keeps the keyboard while notices come.
  for (const name of ['two', 'three', 'four', 'five']) {
    await xdotool(display, 'type', name);
    await xdotool(display, 'key', 'Return');
    assert.equal((await noticeFor(program, `${name}.txt`, folder)).count, 'notices 1', name);
  }
  assert.deepEqual(readdirSync(folder).sort(), ['five.txt', 'four.txt', 'one.txt', 'three.txt', 'two.txt']);
  await closeWindow(display, window);
  assert.equal((await program.exited).code, 0);
});

// Focus moves as the window tells it: the page's field first, then each
// stop of the Tab key. Leaving the view passes through no widget ("none"),
// which is no stop.
const stops = (program, from) => linesAfter(program, from, 'focus ').filter((line) => line !== 'focus none');

test('the notice names its buttons, gives the Tab key one stop for each and none for its text', limit, async (t) => {
  const { folder, program, window } = await startPage(t, ['栎盏-2张.zip']);
  const notice = await noticeFor(program, '栎盏-2张.zip', folder);
  assert.deepEqual(notice.buttons.map(({ name }) => name), ['打开文件夹', '关闭']);
  const from = program.lines.length;
  await activate(program, window);
  // The Tab that leaves the page: the engine gives it back to the window
  // once the page has answered, and GTK could take it for one more.
  await xdotool(display, 'key', 'Tab');
  await program.until(() => linesAfter(program, from, 'given back Tab').length > 0, 'the page to give the Tab back');
  assert.deepEqual(stops(program, from), ['focus button 打开文件夹'], 'one Tab, one stop');
  // Each press waits for its move: a press that moved focus nowhere visible
  // would show as a stop too few, or hold the test until its limit.
  for (let press = 2; press <= 6; press += 1) {
    await xdotool(display, 'key', 'Tab');
    await program.until(() => stops(program, from).length >= press, `focus to move on press ${press}`);
  }
  // From the field: out of the page to the notice's two buttons, then back
  // into the page, and round again.
  assert.deepEqual(stops(program, from), [
    'focus button 打开文件夹', 'focus button 关闭', 'focus view',
    'focus button 打开文件夹', 'focus button 关闭', 'focus view',
  ]);
  await closeWindow(display, window);
  assert.equal((await program.exited).code, 0);
});

// Closed by a click on its button, by the keyboard from its button, or by
// Escape: focus is back in the page, where it was. A click leaves the
// page's field focused, so what is typed next reaches it (and saves one more
// file, whose notice shows it did). The Tab key that left the page took the
// field's focus with it, as WebKit does, and left the page's place in the
// Tab order just after the field: one Shift+Tab is back at it.
const closings = [
  { how: 'a click on its close button', click: '关闭' },
  { how: 'its close button, reached with Tab and pressed with space', tabs: 2, key: 'space', intoPage: ['shift+Tab'] },
  { how: 'Escape while its first button has focus', tabs: 1, key: 'Escape', intoPage: ['shift+Tab'] },
  { how: 'Escape while its last button has focus', tabs: 2, key: 'Escape', intoPage: ['shift+Tab'] },
];

for (const { how, tabs, key, click: clicked, intoPage = [] } of closings) {
  test(`closed by ${how}, the notice hands focus back to the page where it was`, limit, async (t) => {
    const { folder, program, window } = await startPage(t, ['first.txt']);
    const notice = await noticeFor(program, 'first.txt', folder);
    const from = program.lines.length;
    await activate(program, window);
    if (clicked) {
      await click(display, window, notice.buttons.find(({ name }) => name === clicked).at);
    } else {
      for (let press = 1; press <= tabs; press += 1) {
        await xdotool(display, 'key', 'Tab');
        await program.until(() => stops(program, from).length >= press, `focus to move on press ${press}`);
      }
      await xdotool(display, 'key', key);
    }
    await program.until(() => stops(program, from).at(-1) === 'focus view', 'focus back in the view');
    const stopsInView = stops(program, from).length;
    if (intoPage.length > 0) await xdotool(display, 'key', ...intoPage);
    await xdotool(display, 'type', 'back');
    await xdotool(display, 'key', 'Return');
    await noticeFor(program, 'back.txt', folder);
    assert.equal(stops(program, from).length, stopsInView, 'focus stayed in the page');
    await closeWindow(display, window);
    assert.equal((await program.exited).code, 0);
  });
}

// A notice that comes while the last one holds focus takes its place and
// hands focus back to the page, not to nowhere.
test('a notice replaced while it holds focus hands focus back to the page', limit, async (t) => {
  const { folder, program, window } = await startPage(t, ['first.txt'], 'second.txt');
  await noticeFor(program, 'first.txt', folder);
  const from = program.lines.length;
  await activate(program, window);
  // Tab leaves the field for the notice's first button, and the page saves
  // one more file as the field lets focus go.
  await xdotool(display, 'key', 'Tab');
  const second = await noticeFor(program, 'second.txt', folder);
  assert.equal(second.count, 'notices 1');
  await program.until(() => stops(program, from).at(-1) === 'focus view', 'focus back in the view');
  assert.deepEqual(stops(program, from), ['focus button 打开文件夹', 'focus view']);
  await closeWindow(display, window);
  assert.equal((await program.exited).code, 0);
});

/** The colours in a box of the window, most frequent first, as [count, [r, g, b]]. */
async function coloursIn(window, [x, y, width, height]) {
  const folder = scratch('notice-shot');
  try {
    const shot = join(folder.dir, 'window.png');
    await run('import', ['-window', window, shot], { env: { ...process.env, DISPLAY: display } });
    const { stdout } = await run('convert', [shot, '-crop', `${width}x${height}+${x}+${y}`, '+repage',
      '-format', '%c', 'histogram:info:-']);
    return stdout.split('\n').filter(Boolean).map((line) => {
      const [, count, r, g, b] = line.match(/^\s*(\d+): \((\d+),(\d+),(\d+)/).map(Number);
      return [count, [r, g, b]];
    }).sort((a, b) => b[0] - a[0]);
  } finally {
    folder.remove();
  }
}

// WCAG's relative luminance and contrast ratio.
const luminance = (rgb) => {
  const [r, g, b] = rgb.map((value) => {
    const c = value / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
};
const contrast = (a, b) => {
  const [light, dark] = [luminance(a), luminance(b)].sort((p, q) => q - p);
  return (light + 0.05) / (dark + 0.05);
};

test('the notice\'s text, selected, reads at 4.5 : 1 or better', limit, async (t) => {
  const { folder, program, window } = await startPage(t, ['first.txt']);
  const { box } = await noticeFor(program, 'first.txt', folder);
  const before = new Set((await coloursIn(window, box)).map(([, rgb]) => rgb.join()));
  // A triple click selects the whole text.
  await xdotool(display, 'mousemove', '--window', window, String(box[0] + 4), String(box[1] + box[3] / 2),
    'click', '--repeat', '3', '1');
  let selection;
  let text;
  for (let attempt = 0; attempt < 50 && !selection; attempt += 1) {
    const after = await coloursIn(window, box);
    // The selection's background: the most frequent colour that was not there before.
    selection = after.find(([count, rgb]) => count > 200 && !before.has(rgb.join()))?.[1];
    // Its text: the colour of at least a few dozen pixels that stands out most from it.
    if (selection) {
      text = after.filter(([count]) => count >= 30).map(([, rgb]) => rgb)
        .sort((a, b) => contrast(b, selection) - contrast(a, selection))[0];
    }
  }
  assert.ok(selection, 'the text was selected');
  assert.ok(contrast(selection, text) >= 4.5,
    `selected text ${text} on ${selection}: ${contrast(selection, text).toFixed(2)} : 1`);
  await closeWindow(display, window);
  assert.equal((await program.exited).code, 0);
});
