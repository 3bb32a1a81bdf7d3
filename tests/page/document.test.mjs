// The built document as it stands in its file: head, element tree and load
// state (read with scripts off, so only the markup speaks), then the help
// dialog as a user drives it.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch } from '../support/chromium.mjs';
import { root, documentPath } from '../support/paths.mjs';
import { openPage } from '../support/page.mjs';
import { loadRules } from '../support/engine.mjs';

const policy = "default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; "
  + "img-src data: blob:; base-uri 'none'; form-action 'none'";
const source = (path) => readFileSync(join(root, path), 'utf8');
// The limits as the scripts hold them: the markup states these, never copies of its own.
const limits = loadRules();
const grouped = (number) => number.toLocaleString('en-US');

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const openMarkup = () => openPage(browser, { javaScript: false });

describe('the document file', () => {
  const bytes = readFileSync(documentPath);
  const text = bytes.toString('utf8');

  test('is UTF-8 without byte-order mark or NUL', () => {
    assert.notDeepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
    assert.equal(bytes.indexOf(0), -1);
    assert.equal(new TextDecoder('utf-8', { fatal: true }).decode(bytes), text);
  });

  test('opens with doctype, root language and the head in order, no head or body tags', () => {
    const head = [
      '<!doctype html>',
      '<html lang="zh-CN">',
      '<meta charset="utf-8">',
      `<meta http-equiv="Content-Security-Policy" content="${policy}">`,
      '<meta name="viewport" content="width=device-width, initial-scale=1">',
      '<title>栎盏 · 图片等比缩放</title>',
      '<style>',
    ].join('\n');
    assert.ok(text.startsWith(head), text.slice(0, 600));
    const markup = source('page/index.html');
    assert.doesNotMatch(markup, /<\/?(head|body)\b/i);
  });
});

describe('the head as the browser reads it', () => {
  test('charset, policy, viewport, title and one style sheet, in that order', async () => {
    const { context, page } = await openMarkup();
    const head = await page.evaluate(() => ({
      lang: document.documentElement.lang,
      charset: document.characterSet,
      title: document.title,
      children: [...document.head.children].map((e) => [e.tagName.toLowerCase(),
        e.getAttribute('charset') ?? e.getAttribute('http-equiv') ?? e.getAttribute('name') ?? '',
        e.getAttribute('content') ?? '']),
      styles: document.querySelectorAll('style').length,
      links: document.querySelectorAll('link').length,
    }));
    assert.equal(head.lang, 'zh-CN');
    assert.equal(head.charset, 'UTF-8');
    assert.equal(head.title, '栎盏 · 图片等比缩放');
    assert.deepEqual(head.children, [
      ['meta', 'utf-8', ''],
      ['meta', 'Content-Security-Policy', policy],
      ['meta', 'viewport', 'width=device-width, initial-scale=1'],
      ['title', '', ''],
      ['style', '', ''],
    ]);
    assert.equal(head.styles, 1);
    assert.equal(head.links, 0);
    await context.close();
  });

  test('the three scripts close the document: ZIP library, engine, controller', async () => {
    const { context, page } = await openMarkup();
    const body = await page.evaluate(() => ({
      children: [...document.body.children].map((e) => e.tagName.toLowerCase()),
      scripts: [...document.scripts].map((s) => ({ src: s.src, text: s.text })),
    }));
    assert.deepEqual(body.children, ['header', 'main', 'dialog', 'script', 'script', 'script']);
    assert.ok(body.scripts.every((s) => s.src === ''));
    assert.match(body.scripts[0].text, /JSZip v3\.10\.1/);
    assert.equal(body.scripts[0].text.trim(), source('node_modules/jszip/dist/jszip.min.js').trim());
    assert.equal(body.scripts[1].text.trim(), source('page/engine.js').trim());
    // The archive rules and the controller's rules open the controller's script.
    const third = ['page/archive.js', 'page/rules.js', 'page/controller.js'].map(source).join('\n');
    assert.equal(body.scripts[2].text.trim(), third.trim());
    await context.close();
  });
});

describe('the element tree at load', () => {
  let context;
  let page;
  before(async () => ({ context, page } = await openMarkup()));
  after(async () => { await context?.close(); });

  const describeElement = (selector) => page.evaluate((sel) => {
    const e = document.querySelector(sel);
    if (!e) return null;
    const attrs = Object.fromEntries([...e.attributes].map((a) => [a.name, a.value]));
    return { tag: e.tagName.toLowerCase(), text: e.textContent.replace(/\s+/g, ' ').trim(), attrs };
  }, selector);

  // selector, element, exact text (blanks collapsed), attributes that must hold these values
  const elements = [
    ['header > nav > b', 'b', '栎盏', {}],
    ['nav > #help', 'button', '使用说明', { type: 'button' }],
    ['main > h1', 'h1', '图片等比缩放', {}],
    ['main > p', 'p', '按印刷尺寸或像素批量调整大小，保留完整画面，不裁剪、不拉伸。', {}],
    ['#count', 'small', '', {}],
    ['#clear', 'button', '清空', { hidden: '' }],
    ['#files', 'input', '', { type: 'file', multiple: '', hidden: '', accept: '.jpg,.jpeg,.png,.webp,.zip' }],
    ['#drop', 'button', '拖入图片或 ZIP 压缩包 JPG、PNG、WebP · 支持多选 选择文件', { type: 'button' }],
    ['#art', 'svg', '', { 'aria-hidden': 'true', viewBox: '0 0 180 126' }],
    ['#drop > strong', 'strong', '拖入图片或 ZIP 压缩包', {}],
    ['#drop > span.types', 'span', 'JPG、PNG、WebP · 支持多选', {}],
    ['#drop > span.choose', 'span', '选择文件', {}],
    ['#list', 'div', '', {}],
    ['#errors', 'div', '', { role: 'alert' }],
    ['.privacy', 'div', '仅在本机处理，图片不会上传到服务器', {}],
    ['.workspace > section:nth-child(2) > h2', 'h2', '缩放设置', {}],
    ['#printMode', 'button', '印刷尺寸', { 'aria-pressed': 'true' }],
    ['#pixelMode', 'button', '像素尺寸', { 'aria-pressed': 'false' }],
    ['label[for="mode"]', 'label', '缩放方式', {}],
    ['#mode', 'select', '按长边 按宽度 按高度 限制宽高范围', {}],
    ['#side', 'span', '长边', {}],
    ['#a', 'input', '', { type: 'number', value: '20', min: '0.01', step: 'any' }],
    ['#second', 'label', '最大高度厘米', { hidden: '' }],
    ['#b', 'input', '', { type: 'number', value: '20', min: '0.01', step: 'any' }],
    ['#resolution', 'label', '印刷分辨率DPI', {}],
    ['#dpi', 'input', '', { type: 'number', min: '1', max: String(limits.maxDpi), value: '300' }],
    ['#summary', 'div', '', { class: 'summary' }],
    ['#run', 'button', '缩放并下载', { disabled: '' }],
    ['#status', 'div', '', { role: 'status' }],
    ['dialog > .row > h2', 'h2', '使用说明', {}],
    ['dialog #close', 'button', '关闭', { type: 'button' }],
    ['dialog #licencesToggle', 'button', '开源许可', { type: 'button', 'aria-expanded': 'false', 'aria-controls': 'licences' }],
    ['dialog #licences', 'pre', null, { style: 'white-space:pre-wrap;overflow-wrap:anywhere', hidden: '' }],
  ];

  for (const [selector, tag, text, attrs] of elements) {
    test(`${selector}: ${tag}${text ? ` "${text}"` : ''}`, async () => {
      const found = await describeElement(selector);
      assert.ok(found, `${selector} is missing`);
      assert.equal(found.tag, tag);
      if (text !== null) assert.equal(found.text, text);
      for (const [name, value] of Object.entries(attrs)) {
        assert.equal(found.attrs[name], value, `${selector} [${name}]`);
      }
    });
  }

  test('the sections and the dialog hold their children in order', async () => {
    const shape = await page.evaluate(() => {
      const name = (e) => e.tagName.toLowerCase() + (e.id ? `#${e.id}` : '')
        + [...e.classList].map((c) => `.${c}`).join('');
      const kids = (e) => [...e.children].map(name);
      const [files, settings] = document.querySelectorAll('.workspace > section');
      return {
        workspace: kids(document.querySelector('main > .workspace')),
        files: kids(files),
        fileRow: kids(files.querySelector('.row')),
        heading: [...files.querySelector('h2').childNodes].map((n) => n.nodeType === 3 ? n.data : name(n)),
        drop: kids(document.getElementById('drop')),
        settings: kids(settings),
        tabs: kids(settings.querySelector('.tabs')),
        inputs: [...settings.querySelectorAll('.inputs > label')].map((l) => [name(l), kids(l)]),
        fields: [...document.querySelectorAll('.field')].map(kids),
        dialog: kids(document.querySelector('dialog')),
        dialogs: document.querySelectorAll('dialog').length,
        units: [...document.querySelectorAll('.unit')].map((u) => [u.previousElementSibling.id, u.textContent]),
      };
    });
    assert.deepEqual(shape.workspace, ['section', 'section']);
    assert.deepEqual(shape.files,
      ['div.row', 'input#files', 'button#drop', 'div#list', 'div#errors', 'div.privacy']);
    assert.deepEqual(shape.fileRow, ['h2', 'button#clear']);
    assert.deepEqual(shape.heading, ['图片文件 ', 'small#count']);
    assert.deepEqual(shape.drop, ['svg#art', 'strong', 'span.types', 'span.choose']);
    assert.deepEqual(shape.settings, ['h2', 'div.tabs', 'label', 'select#mode', 'div.inputs',
      'label#resolution', 'div#summary.summary', 'button#run', 'div#status']);
    assert.deepEqual(shape.tabs, ['button#printMode', 'button#pixelMode']);
    assert.deepEqual(shape.inputs, [['label', ['span#side', 'span.field']], ['label#second', ['span#secondSide', 'span.field']]]);
    assert.deepEqual(shape.fields, [['input#a', 'span#aUnit.unit'], ['input#b', 'span#bUnit.unit'], ['input#dpi', 'span#dpiUnit']]);
    assert.deepEqual(shape.dialog, ['div.row', 'p', 'p', 'p', 'p', 'p', 'div.licences']);
    assert.equal(shape.dialogs, 1);
    assert.deepEqual(shape.units, [['a', '厘米'], ['b', '厘米']]);
  });

  test('the select offers the four modes, by long side first', async () => {
    const options = await page.$$eval('#mode option', (os) => os.map((o) => [o.value, o.text]));
    assert.deepEqual(options, [['long', '按长边'], ['width', '按宽度'], ['height', '按高度'], ['box', '限制宽高范围']]);
    assert.equal(await page.$eval('#mode', (s) => s.value), 'long');
  });

  test('the number fields: values and spinner steps', async () => {
    const fields = await page.$$eval('input[type=number]', (es) =>
      es.map((e) => [e.id, e.valueAsNumber, e.step, e.hasAttribute('step')]));
    assert.deepEqual(fields, [['a', 20, 'any', true], ['b', 20, 'any', true], ['dpi', 300, '', false]]);
  });

  test('state at load: dialog and licences closed, run disabled, the rest enabled', async () => {
    const state = await page.evaluate(() => ({
      dialogOpen: document.querySelector('dialog').open,
      detailsOpen: !document.getElementById('licences').hidden,
      disabled: [...document.querySelectorAll('button, input, select')].filter((e) => e.disabled).map((e) => e.id),
      drop: document.getElementById('drop').className,
    }));
    assert.deepEqual(state, { dialogOpen: false, detailsOpen: false, disabled: ['run'], drop: '' });
  });

  test('help and close stand outside both sections', async () => {
    const inside = await page.evaluate(() => ['help', 'close'].map((id) => !!document.getElementById(id).closest('section')));
    assert.deepEqual(inside, [false, false]);
  });

  test('the artwork is inline and sized as drawn', async () => {
    const art = await page.evaluate(() => {
      const size = (svg) => [svg.getAttribute('width'), svg.getAttribute('height'), svg.getAttribute('viewBox')];
      return {
        logo: size(document.querySelector('nav b > svg')),
        help: size(document.querySelector('#help > svg')),
        privacy: size(document.querySelector('.privacy > svg')),
        icons: [...document.querySelectorAll('#help > svg, .privacy > svg')].map((s) => [
          s.getAttribute('stroke'), s.getAttribute('stroke-width'),
          s.getAttribute('stroke-linecap'), s.getAttribute('stroke-linejoin'), s.getAttribute('fill')]),
        logoFill: document.querySelector('nav b > svg rect').getAttribute('fill'),
        images: document.images.length,
        outside: [...document.querySelectorAll('[src], [href]')].map((e) => e.getAttribute('src') ?? e.getAttribute('href')),
      };
    });
    assert.deepEqual(art.logo, ['35', '35', '0 0 36 36']);
    assert.deepEqual(art.help, ['19', '19', '0 0 24 24']);
    assert.deepEqual(art.privacy, ['19', '19', '0 0 24 24']);
    for (const icon of art.icons) assert.deepEqual(icon, ['currentColor', '1.8', 'round', 'round', 'none']);
    assert.equal(art.logoFill, '#5945df');
    assert.equal(art.images, 0);
    assert.deepEqual(art.outside, []);
  });

  test('the help text: five paragraphs that keep the quoted terms and the limits', async (t) => {
    const paragraphs = await page.$$eval('dialog > p', (ps) => ps.map((p) => p.textContent));
    assert.equal(paragraphs.length, 5);
    const { MB } = limits;
    const expected = [
      ['ZIP', '子文件夹'],
      ['按长边', '限制宽高', '不会添加边框'],
      [`÷ ${limits.cmPerInch} × DPI`, '四舍五入', 'WebP', 'PNG', '实际大小'],
      ['放大', '保留原始文件'],
      [`每批最多 ${limits.maxItems} 张`, `合计不超过 ${limits.maxTotalBytes / MB} MB`, `单个文件不超过 ${limits.maxImageBytes / MB} MB`,
        `每边最多 ${grouped(limits.maxSide)} 像素`, `面积最多“${grouped(limits.maxArea / 10000)} 万像素”`],
    ];
    for (const [i, terms] of expected.entries()) {
      await t.test(`paragraph ${i + 1}`, () => {
        for (const term of terms) assert.ok(paragraphs[i].includes(term), `paragraph ${i + 1} lacks ${term}`);
      });
    }
  });

  test('the licence block holds the notices as plain text', async () => {
    const shown = await page.$eval('#licences', (pre) => ({ text: pre.textContent, elements: pre.children.length }));
    assert.equal(shown.text, source('page/licences.txt'));
    assert.equal(shown.elements, 0);
  });
});

describe('the licence notices', () => {
  const notices = source('page/licences.txt').trimEnd().split('\n\n\n');

  test('name what the build contains, both JSZip licences in full', () => {
    const text = notices.join('\n');
    const gpl = readFileSync('/usr/share/common-licenses/GPL-3', 'utf8');
    const words = (s) => s.split(/\s+/).filter(Boolean).join(' ');
    assert.match(notices[0], /^JSZip is dual licensed/);
    assert.ok(words(notices[0]).includes(words(gpl)), 'the GPL version 3 text in full');
    for (const holder of [
      'Stuart Knightley', // JSZip
      'Vitaly Puzrin', // pako
      'Jean-loup Gailly and Mark Adler', // the zlib code pako carries
      'Calvin Metcalf', // lie, JSZip's promise
      'Brian Cavalier', // immediate
      'Barnesandnoble.com, llc, Donavon West, and Domenic Denicola', // setimmediate
      'MinGW-w64 runtime licensing',
      'mingw-w64 project', // winpthreads
      'Lockless Inc.',
      'GCC RUNTIME LIBRARY EXCEPTION',
    ]) assert.ok(text.includes(holder), holder);
  });

  test('are separated by exactly two blank lines, with none inside a notice', () => {
    assert.ok(notices.length > 5);
    for (const notice of notices) {
      assert.equal(notice, notice.trim());
      assert.doesNotMatch(notice, /\n\n\n/);
    }
  });
});

describe('the help dialog', () => {
  let context;
  let page;
  before(async () => ({ context, page } = await openPage(browser)));
  after(async () => { await context?.close(); });

  const dialogState = () => page.evaluate(() => {
    const dialog = document.querySelector('dialog');
    return { open: dialog.open, modal: dialog.matches(':modal'), details: !dialog.querySelector('#licences').hidden };
  });
  const hitAt = (selector) => page.evaluate((sel) => {
    const box = document.querySelector(sel).getBoundingClientRect();
    const hit = document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2);
    return hit.closest('dialog') ? 'dialog' : hit.id || hit.tagName.toLowerCase();
  }, selector);

  test('help opens it modally over a backdrop; the page behind takes no input', async () => {
    assert.equal(await hitAt('#a'), 'a');
    await page.click('#help');
    assert.deepEqual(await dialogState(), { open: true, modal: true, details: false });
    assert.equal(await hitAt('#a'), 'dialog');
    const backdrop = await page.$eval('dialog', (d) => getComputedStyle(d, '::backdrop').backgroundColor);
    assert.equal(backdrop, 'rgba(22, 23, 53, 0.4)');
  });

  test('a click on the backdrop leaves it open', async () => {
    await page.mouse.click(8, 450);
    await page.mouse.click(1270, 890);
    assert.equal((await dialogState()).open, true);
  });

  test('close closes it, Escape closes it', async () => {
    await page.click('#close');
    assert.equal((await dialogState()).open, false);
    assert.equal(await page.$eval('dialog', (d) => getComputedStyle(d).display), 'none');
    await page.click('#help');
    assert.equal((await dialogState()).open, true);
    await page.keyboard.press('Escape');
    assert.equal((await dialogState()).open, false);
  });

  test('the licence section keeps its state across close and reopen', async () => {
    await page.click('#help');
    await page.click('#licencesToggle');
    assert.equal((await dialogState()).details, true);
    assert.equal(await page.isVisible('#licences'), true);
    await page.click('#close');
    await page.click('#help');
    assert.deepEqual(await dialogState(), { open: true, modal: true, details: true });
    await page.click('#licencesToggle');
    await page.keyboard.press('Escape');
    await page.click('#help');
    assert.deepEqual(await dialogState(), { open: true, modal: true, details: false });
    await page.click('#close');
  });

  test('both buttons still work while every control of the sections is disabled', async () => {
    await page.evaluate(() => {
      for (const e of document.querySelectorAll('section button, section input, section select')) e.disabled = true;
    });
    await page.click('#help');
    assert.equal((await dialogState()).open, true);
    await page.click('#close');
    assert.equal((await dialogState()).open, false);
  });
});
