// Computed-style facts that prove the look: palette, type, the two-column
// workspace above 800 px and the single column at 800 px and less, the
// drop zone's looks, hidden that always wins, the scroll limits and focus.
// The pictures for a human eye are scripts/screenshots.mjs's.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch } from '../support/chromium.mjs';
import { openPage, withPage, intake } from '../support/page.mjs';
import { pngFile } from '../support/files.mjs';

const accent = 'rgb(88, 67, 223)';
const muted = 'rgb(98, 104, 123)';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const style = (page, selector, property, pseudo = null) => page.$eval(selector,
  (e, [p, ps]) => getComputedStyle(e, ps).getPropertyValue(p), [property, pseudo]);

async function checkStyles(t, page, rows) {
  for (const [selector, property, expected] of rows) {
    await t.test(`${selector} ${property}`, async () => assert.equal(await style(page, selector, property), expected));
  }
}

describe('at 1280 px', () => {
  let context;
  let page;
  before(async () => ({ context, page } = await openPage(browser)));
  after(async () => { await context?.close(); });

  test('the palette custom properties', async () => {
    const properties = await page.evaluate(() => ['--accent', '--muted', '--border']
      .map((name) => getComputedStyle(document.documentElement).getPropertyValue(name).trim()));
    assert.deepEqual(properties, ['#5843df', '#62687b', '#e1e3ed']);
  });

  test('page, type and header', async (t) => {
    await checkStyles(t, page, [
      ['body', 'margin-top', '0px'],
      ['body', 'background-color', 'rgb(246, 247, 251)'],
      ['body', 'color', 'rgb(28, 32, 53)'],
      ['body', 'font-size', '16px'],
      ['body', 'line-height', '24.8px'],
      ['body', 'font-family', '-apple-system, BlinkMacSystemFont, "PingFang SC", "Microsoft YaHei", sans-serif'],
      ['body', 'font-variant-numeric', 'tabular-nums'],
      ['#drop', 'box-sizing', 'border-box'],
      ['#mode', 'font-family', '-apple-system, BlinkMacSystemFont, "PingFang SC", "Microsoft YaHei", sans-serif'],
      ['header', 'background-color', 'rgb(255, 255, 255)'],
      ['header', 'border-bottom', '1px solid rgb(225, 227, 237)'],
      ['nav', 'height', '74px'],
      ['nav', 'width', '1080px'],
      ['nav b', 'font-size', '22px'],
      ['nav b', 'column-gap', '11px'],
      ['main', 'width', '1080px'],
      ['main', 'padding-top', '48px'],
      ['main', 'padding-bottom', '48px'],
      ['h1', 'font-size', '34px'],
      ['h1', 'letter-spacing', '-0.85px'],
      ['h2', 'font-size', '19px'],
      ['main > p', 'margin-top', '9px'],
      ['main > p', 'color', muted],
      ['.workspace', 'margin-top', '31px'],
    ]);
  });

  test('two columns, 1.65 : 1 with a 24 px gap, both cards as tall as the row', async () => {
    const grid = await page.evaluate(() => {
      const [files, settings] = [...document.querySelectorAll('.workspace > section')].map((s) => s.getBoundingClientRect());
      const workspace = getComputedStyle(document.querySelector('.workspace'));
      return { columns: workspace.gridTemplateColumns.split(' ').map(parseFloat), gap: workspace.columnGap, files, settings };
    });
    assert.equal(grid.columns.length, 2);
    assert.ok(Math.abs(grid.columns[0] / grid.columns[1] - 1.65) < 0.01, String(grid.columns));
    assert.equal(grid.gap, '24px');
    assert.equal(grid.files.height, grid.settings.height);
    assert.equal(grid.settings.left - grid.files.right, 24);
  });

  test('cards, buttons, tabs and fields', async (t) => {
    await checkStyles(t, page, [
      ['section', 'border-top', '1px solid rgb(225, 227, 237)'],
      ['section', 'border-radius', '16px'],
      ['section', 'padding-top', '28px'],
      ['section', 'flex-direction', 'column'],
      ['#help', 'font-size', '14px'],
      ['#help', 'color', muted],
      ['#help', 'padding-top', '6px'],
      ['#help', 'column-gap', '8px'],
      ['#help', 'cursor', 'pointer'],
      ['#help', 'border-top-width', '0px'],
      ['.tabs', 'background-color', 'rgb(241, 242, 247)'],
      ['.tabs', 'border-radius', '10px'],
      ['.tabs', 'padding-top', '4px'],
      ['.tabs', 'margin-top', '22px'],
      ['#printMode', 'background-color', 'rgb(255, 255, 255)'],
      ['#printMode', 'color', accent],
      ['#printMode', 'box-shadow', 'rgba(37, 32, 81, 0.094) 0px 2px 5px 0px'],
      ['#pixelMode', 'background-color', 'rgba(0, 0, 0, 0)'],
      ['#pixelMode', 'font-weight', '600'],
      ['label[for="mode"]', 'font-size', '14px'],
      ['label[for="mode"]', 'font-weight', '550'],
      ['label[for="mode"]', 'margin-top', '20px'],
      ['#mode', 'height', '46px'],
      ['#mode', 'margin-top', '7px'],
      ['#mode', 'border-top', '1px solid rgb(214, 217, 228)'],
      ['#mode', 'appearance', 'none'],
      ['#mode', 'font-size', '16px'],
      ['#mode', 'font-weight', '400'],
      ['#mode', 'background-position', 'calc(100% - 14px) 50%'],
      ['.field', 'height', '46px'],
      ['.field', 'border-radius', '8px'],
      ['.field', 'padding-left', '14px'],
      ['#a', 'border-top-width', '0px'],
      ['#a', 'caret-color', accent],
      ['#a', 'font-weight', '400'],
      ['.unit', 'color', muted],
      ['.unit', 'white-space', 'nowrap'],
      ['.summary', 'margin-top', '15px'],
      ['.summary', 'margin-bottom', '24px'],
      ['.summary', 'font-size', '14px'],
      ['#run', 'font-size', '16px'],
      ['#run', 'font-weight', '600'],
      ['#run', 'border-radius', '9px'],
      ['#run', 'padding-top', '13px'],
      ['.privacy', 'margin-top', '20px'],
      ['.privacy', 'font-size', '14px'],
      ['.privacy svg', 'color', 'rgb(54, 131, 110)'],
    ]);
    assert.match(await style(page, '#mode', 'background-image'), /^url\("data:image\/svg\+xml,/);
  });

  test('the run button: accent, grey while disabled, pushed to the bottom of its card', async (t) => {
    await checkStyles(t, page, [
      ['#run', 'background-color', 'rgb(229, 230, 239)'],
      ['#run', 'color', 'rgb(102, 107, 128)'],
      ['#run', 'cursor', 'default'],
    ]);
    await page.$eval('#run', (b) => { b.disabled = false; });
    await checkStyles(t, page, [['#run', 'background-color', accent], ['#run', 'color', 'rgb(255, 255, 255)']]);
    const [run, card, summary] = await page.evaluate(() => ['#run', '.workspace > section:nth-child(2)', '#summary']
      .map((s) => document.querySelector(s).getBoundingClientRect()));
    assert.equal(Math.round(run.width), Math.round(card.width - 2 * 29));
    assert.ok(run.top - summary.bottom >= 24);
    // the status line is empty, so the button sits on the card's padding
    assert.equal(Math.round(card.bottom - run.bottom), 29);
    await page.$eval('#run', (b) => { b.disabled = true; });
  });

  test('the drop zone: normal, over, compact', async (t) => {
    await checkStyles(t, page, [
      // 1.6 px snaps to whole device pixels, so only style and colour are stable
      ['#drop', 'border-top-style', 'dashed'],
      ['#drop', 'border-top-color', 'rgb(180, 171, 239)'],
      ['#drop', 'background-color', 'rgb(248, 248, 255)'],
      ['#drop', 'border-radius', '12px'],
      ['#drop', 'padding-top', '34px'],
      ['#drop', 'padding-left', '8px'],
      ['#drop', 'margin-top', '22px'],
      ['#drop', 'row-gap', '9px'],
      ['#drop', 'transition-duration', '0.2s, 0.2s'],
      ['#art', 'width', '170px'],
      ['#drop strong', 'font-size', '20px'],
      ['#drop strong', 'color', 'rgb(36, 37, 61)'],
      ['#drop strong', 'margin-top', '9px'],
      ['.choose', 'margin-top', '15px'],
      ['.choose', 'padding', '10px 29px'],
      ['.choose', 'border', '1px solid rgb(194, 186, 250)'],
      ['.choose', 'color', accent],
      ['.types', 'font-size', '14px'],
      ['.types', 'color', muted],
    ]);
    await page.$eval('#drop', (d) => { d.style.transition = 'none'; d.classList.add('over'); });
    await checkStyles(t, page, [
      ['#drop', 'border-top-color', accent],
      ['#drop', 'background-color', 'rgb(239, 237, 255)'],
    ]);
    await page.$eval('#drop', (d) => d.classList.replace('over', 'compact'));
    await checkStyles(t, page, [
      ['#drop', 'padding-top', '14px'],
      ['#drop', 'flex-grow', '0'],
      ['#drop', 'border-top-style', 'dashed'],
      ['#art', 'display', 'none'],
      ['#drop strong', 'display', 'none'],
      ['.types', 'display', 'none'],
      ['.choose', 'margin-top', '0px'],
      ['.choose', 'padding-top', '0px'],
      ['.choose', 'border-top-width', '0px'],
      ['.choose', 'background-color', 'rgba(0, 0, 0, 0)'],
      ['.choose', 'color', accent],
    ]);
    await page.$eval('#drop', (d) => { d.classList.remove('compact'); d.style.transition = ''; });
  });

  test('hidden wins over every display rule; the closed dialog is not shown', async (t) => {
    await checkStyles(t, page, [
      ['#clear', 'display', 'none'],
      ['#second', 'display', 'none'],
      ['#files', 'display', 'none'],
      ['dialog', 'display', 'none'],
    ]);
    const shown = await page.evaluate(() => ['#help', '#run', '#drop', '#resolution', '.field', '.privacy'].map((s) => {
      const e = document.querySelector(s);
      e.hidden = true;
      const display = getComputedStyle(e).display;
      e.hidden = false;
      return [s, display];
    }));
    for (const [selector, display] of shown) assert.equal(display, 'none', selector);
  });

  test('with the second field shown the two share the row, 12 px apart', async () => {
    const [first, second] = await page.evaluate(() => {
      document.getElementById('second').hidden = false;
      const boxes = [...document.querySelectorAll('.inputs > label')].map((l) => l.getBoundingClientRect().toJSON());
      document.getElementById('second').hidden = true;
      return boxes;
    });
    assert.ok(Math.abs(first.width - second.width) < 0.1);
    assert.equal(Math.round(second.left - first.right), 12);
    const alone = await page.$eval('.inputs > label', (l) => l.getBoundingClientRect().width);
    assert.equal(Math.round(alone), Math.round(first.width * 2 + 12));
  });

  test('list and error area scroll past their limits; long paths wrap inside the card', async (t) => {
    const long = 'folder/'.repeat(40) + 'photo.jpg';
    const boxes = await page.evaluate((path) => {
      const list = document.getElementById('list');
      for (let i = 0; i < 12; i += 1) {
        const row = document.createElement('div');
        row.className = 'file';
        row.innerHTML = '<img alt=""><div><span></span><small></small></div><button type="button">移除</button>';
        row.querySelector('span').textContent = path;
        row.querySelector('small').textContent = '4000 × 3000';
        list.append(row);
      }
      document.getElementById('errors').textContent = Array(12).fill(`${path}：无法读取`).join('\n');
      const card = document.querySelector('.workspace > section');
      const result = {
        list: list.getBoundingClientRect().height,
        listScroll: list.scrollHeight,
        errors: document.getElementById('errors').getBoundingClientRect().height,
        cardWidth: card.getBoundingClientRect().width,
        cardScroll: card.scrollWidth - card.clientWidth,
        lines: document.getElementById('errors').textContent.split('\n').length,
      };
      return result;
    }, long);
    assert.equal(boxes.list, 325);
    assert.ok(boxes.listScroll > 325);
    assert.equal(boxes.errors, 96);
    assert.equal(boxes.cardScroll, 0);
    assert.ok(Math.abs(boxes.cardWidth - (1080 - 24) * 1.65 / 2.65) < 1);
    await checkStyles(t, page, [
      ['#list', 'overflow-y', 'auto'],
      ['#list', 'scrollbar-color', 'rgb(195, 188, 238) rgba(0, 0, 0, 0)'],
      ['#errors', 'overflow-y', 'auto'],
      ['#errors', 'white-space', 'pre-line'],
      ['#errors', 'overflow-wrap', 'anywhere'],
      ['#errors', 'color', 'rgb(165, 55, 36)'],
      ['#errors', 'font-size', '14px'],
      ['#errors', 'margin-top', '12px'],
      ['.file', 'column-gap', '13px'],
      ['.file', 'padding-top', '14px'],
      ['.file', 'border-bottom', '1px solid rgb(225, 227, 237)'],
      ['.file img', 'width', '54px'],
      ['.file img', 'height', '54px'],
      ['.file img', 'object-fit', 'contain'],
      ['.file small', 'display', 'block'],
      ['.file small', 'margin-top', '4px'],
      ['.file button', 'padding', '6px'],
    ]);
    await page.evaluate(() => {
      document.getElementById('list').replaceChildren();
      document.getElementById('errors').textContent = '';
    });
    await checkStyles(t, page, [['#errors', 'margin-top', '0px'], ['#status', 'margin-top', '0px']]);
  });

  test('keyboard focus shows a 2 px accent ring 2 px outside', async (t) => {
    await page.focus('#help');
    await page.keyboard.press('Tab');
    const focused = await page.evaluate(() => document.activeElement.id);
    assert.equal(focused, 'drop');
    await checkStyles(t, page, [
      ['#drop', 'outline', `${accent} solid 2px`],
      ['#drop', 'outline-offset', '2px'],
    ]);
    await page.click('#side');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'a');
    await checkStyles(t, page, [
      ['#a', 'outline-style', 'none'],
      ['label:has(#a) .field', 'outline', `${accent} solid 2px`],
      ['label:has(#a) .field', 'outline-offset', '2px'],
    ]);
  });
});

// The list clips what overflows it; the ring must show whole on the
// screen, so its pixels are read from a screenshot, with a row and with so
// many that the list scrolls.
test('a row\'s remove button shows its whole focus ring inside the list', async () => {
  await withPage(browser, async (handle) => {
    const { page } = handle;
    const decoder = await handle.context.newPage();
    for (const count of [1, 12]) {
      await intake(handle, Array.from({ length: count }, (_, i) => pngFile(`row${i}.png`, 8, 6)));
      await page.focus('#drop');
      await page.keyboard.press('Tab'); // to the first row's remove button
      const box = await page.evaluate(() => {
        const { top, right, bottom } = document.activeElement.getBoundingClientRect();
        return { top, right, bottom, label: document.activeElement.textContent };
      });
      assert.equal(box.label, '移除');
      // The ring's right side: 2 px wide, 2 px outside the button's edge.
      const clip = { x: Math.floor(box.right + 2), y: Math.floor(box.top), width: 2, height: Math.floor(box.bottom - box.top) };
      const shot = await page.screenshot({ clip });
      const accentRows = await decoder.evaluate(async (base64) => {
        const bitmap = await createImageBitmap(new Blob([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))]));
        const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
        const context = canvas.getContext('2d');
        context.drawImage(bitmap, 0, 0);
        const { data, width, height } = context.getImageData(0, 0, bitmap.width, bitmap.height);
        let rows = 0;
        for (let y = 0; y < height; y++) {
          const near = [...Array(width).keys()].some((x) => {
            const at = (y * width + x) * 4;
            return Math.abs(data[at] - 88) + Math.abs(data[at + 1] - 67) + Math.abs(data[at + 2] - 223) < 90;
          });
          if (near) rows++;
        }
        return rows;
      }, shot.toString('base64'));
      assert.equal(accentRows, clip.height, `${count} row(s): the ring's right side in every line`);
      await page.click('#clear');
    }
  });
});

describe('at 801 px and 800 px', () => {
  const layout = async (width) => {
    const { context, page } = await openPage(browser, { width, height: 1200 });
    const facts = await page.evaluate(() => ({
      columns: getComputedStyle(document.querySelector('.workspace')).gridTemplateColumns.split(' ').length,
      rowGap: getComputedStyle(document.querySelector('.workspace')).rowGap,
      stacked: (() => {
        const [a, b] = document.querySelectorAll('.workspace > section');
        return b.getBoundingClientRect().top > a.getBoundingClientRect().bottom;
      })(),
    }));
    return { context, page, facts };
  };

  test('801 px: two columns side by side', async () => {
    const { context, facts } = await layout(801);
    assert.equal(facts.columns, 2);
    assert.equal(facts.stacked, false);
    await context.close();
  });

  test('800 px: one column, settings below files, and the narrow sizes', async (t) => {
    const { context, page, facts } = await layout(800);
    assert.equal(facts.columns, 1);
    assert.equal(facts.stacked, true);
    assert.equal(facts.rowGap, '16px');
    await checkStyles(t, page, [
      ['nav', 'height', '62px'],
      ['nav', 'width', '736px'],
      ['main', 'padding-top', '24px'],
      ['h1', 'font-size', '27px'],
      ['.workspace', 'margin-top', '20px'],
      ['section', 'padding-top', '19px'],
      ['#art', 'width', '108px'],
      ['#drop', 'padding-top', '20px'],
      ['#drop', 'padding-left', '4px'],
      ['#drop', 'margin-top', '14px'],
      ['#drop strong', 'font-size', '17px'],
      ['#drop strong', 'margin-top', '0px'],
      ['.choose', 'margin-top', '5px'],
      ['.privacy', 'font-size', '13px'],
      ['.privacy', 'margin-top', '14px'],
    ]);
    await page.$eval('#drop', (d) => d.classList.add('compact'));
    await checkStyles(t, page, [['#drop', 'padding-top', '14px'], ['#drop', 'padding-left', '14px']]);
    await context.close();
  });
});

describe('the dialog', () => {
  test('card look, width, backdrop', async (t) => {
    const { context, page } = await openPage(browser);
    await page.click('#help');
    await checkStyles(t, page, [
      ['dialog', 'width', '500px'],
      ['dialog', 'border-radius', '16px'],
      ['dialog', 'padding-top', '28px'],
      ['dialog', 'color', 'rgb(28, 32, 53)'],
      ['dialog p', 'margin-top', '16px'],
    ]);
    await page.setViewportSize({ width: 400, height: 700 });
    assert.equal(await style(page, 'dialog', 'width'), '376px');
    await context.close();
  });
});
