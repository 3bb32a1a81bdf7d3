const $ = (id) => document.getElementById(id);

// The help dialog: modal, so the page behind it takes no input; the platform
// closes it on Escape, and a click on the backdrop leaves it open.
const helpDialog = document.querySelector('dialog');
$('help').addEventListener('click', () => helpDialog.showModal());
$('close').addEventListener('click', () => helpDialog.close());
const licencesToggle = $('licencesToggle');
licencesToggle.addEventListener('click', () => {
  const open = licencesToggle.getAttribute('aria-expanded') !== 'true';
  licencesToggle.setAttribute('aria-expanded', String(open));
  $('licences').hidden = !open;
});

// ---- Page state -------------------------------------------------------------
// The engine's, the archive rules' and the controller's rules' declarations
// share this script's global scope; the build refuses a top-level name here
// that is theirs too.

/** @type {Item[]} */
let items = [];
let printing = true;
let busy = false;
// The side fields' texts as last left in each unit system: pixel units, then print units.
const sizes = [['2400', '2400'], ['20', '20']];

const files = $('files');
const drop = $('drop');
const run = $('run');
const mode = $('mode');
const a = $('a');
const b = $('b');
const dpi = $('dpi');
const list = $('list');
const errors = $('errors');
const statusBox = $('status');

const maxErrorLines = 8;
// Learnt once: where the canvas cannot write WebP, WebP is written as PNG in
// pixel units too; where its PNGs carry no pHYs, the stamp need not read them.
const encoder = askEncoder();
// Outputs of the last download stay reachable this long for the browser to save them.
const revokeDelay = 60000;

// ---- The page's words -----------------------------------------------------------

/** The user's text for each refusal key: a failure line's, or the status line's. */
const reason = {
  format: '不支持此格式',
  animation: '不支持动图',
  size: '文件过大，请分批或减小尺寸',
  encode: '当前浏览器不支持该格式导出',
  read: '读取失败，请检查文件是否损坏或加密',
};

/** The user's text for an error: its key's, or the caller's default. */
function reasonFor(error, fallback) {
  const key = error?.message;
  return typeof key === 'string' && Object.hasOwn(reason, key) ? reason[key] : fallback;
}

/** Every other text the controller writes; a function where figures go in. */
const texts = {
  side: { width: '宽度', height: '高度', box: '最大宽度', long: '长边' },
  unit: { print: '厘米', pixels: '像素' },
  problem: {
    dpi: `请输入 1 至 ${maxDpi} 的整数 DPI`,
    side: `每边需换算为 1 至 ${grouped(maxSide)} 的整数像素`,
    output: '部分图片超出输出上限，请调小尺寸或 DPI',
  },
  summary: (chosen, x, y) => `${chosen === 'box' ? `最大 ${x} × ${y}` : `${texts.side[chosen]} ${x}`} 像素 · 保持原比例`,
  webpAsPng: ' · WebP 转 PNG',
  source: (w, h) => `${w} × ${h} → `,
  noTarget: '尺寸无效',
  target: (width, height) => `${width} × ${height} 像素`,
  printed: (width, height) => ` · ${width} × ${height} 厘米`,
  run: { image: '缩放并下载', archive: '缩放并下载 ZIP' },
  remove: '移除',
  count: (count) => `${count} 张`,
  choose: { first: '选择文件', more: '继续添加文件' },
  reading: (number) => `正在读取第 ${number} 张图片…`,
  failure: (name, why) => `${name} · ${why}\n`,
  skipped: (count) => `已跳过 ${count} 个文件或压缩包，下载仅包含列表中的图片。`,
  converting: (number, count) => `正在缩放 ${number} / ${count}`,
  packing: '正在打包…',
  archiveName: (count) => `栎盏-${count}张.zip`,
  exportFailure: '导出失败，请减小尺寸或分批重试。',
  exported: (count) => `已生成 ${count} 张图片，请查看下载文件夹或保存提示。`,
};

// ---- Live regions -------------------------------------------------------------
// WebKitGTK tells a screen reader of a live region's change only when an
// element comes into it, not when its text changes: so each message is an
// element of its own. The text read back is the same.

/** A line of its own; the element ends it, so a text's closing line break is dropped. */
function lineOf(text) {
  const line = document.createElement('div');
  line.textContent = text.replace(/\n$/, '');
  return line;
}

/** Shows `text` as the region's one line; an unchanged text is not said again. */
function show(region, text) {
  if (region.textContent === text) return;
  if (text === '') region.replaceChildren();
  else region.replaceChildren(lineOf(text));
}

// ---- Settings panel and file list --------------------------------------------

function change(next) {
  if (next === printing) return;
  sizes[printing ? 1 : 0] = [a.value, b.value];
  printing = next;
  [a.value, b.value] = sizes[printing ? 1 : 0];
  $('resolution').hidden = !printing;
  $('printMode').setAttribute('aria-pressed', String(printing));
  $('pixelMode').setAttribute('aria-pressed', String(!printing));
  for (const unit of document.querySelectorAll('.unit')) unit.textContent = printing ? texts.unit.print : texts.unit.pixels;
  update();
}

// Nearest multiple of 0.01, ties to the larger: toFixed works on the double's
// exact value and picks the larger of two equally near; Number() then drops
// trailing zeros and a bare point.
function printFigure(pixels, d) {
  return String(Number(printSize(pixels, d).toFixed(2)));
}

function detailLine(item, fit, d) {
  const source = texts.source(item.w, item.h);
  if (!fit) return source + texts.noTarget;
  const target = source + texts.target(item.width, item.height);
  // Without a usable DPI the print figures mean nothing; the summary says why.
  if (!printing || !validDpi(d)) return target;
  return target + texts.printed(printFigure(item.width, d), printFigure(item.height, d));
}

// A WebP passed through unchanged stays WebP.
const writtenAsPng = (item) => item.type === 'image/webp' && targetType(item, encoder.webp) === 'image/png'
  && (item.dpi !== 0 || item.width !== item.w || item.height !== item.h);

function summaryLine({ x, y, problem }) {
  if (problem) return texts.problem[problem];
  const summary = texts.summary(mode.value, x, y);
  return items.some(writtenAsPng) ? summary + texts.webpAsPng : summary;
}

/** Sets each attribute to its value, and removes those whose value is null. */
function setAttributes(element, values) {
  for (const [name, value] of Object.entries(values)) {
    if (value === null) element.removeAttribute(name);
    else element.setAttribute(name, String(value));
  }
}

/**
 * What assistive technology reads of the number fields: the range a field
 * takes (a side's in the current unit, while the DPI is usable), its
 * number, and whether the summary's message is about it.
 */
function describeFields(settings) {
  const d = settings.dpi;
  const noRange = [null, null];
  const sideRange = printing ? (validDpi(d) ? [printFigure(1, d), printFigure(maxSide, d)] : noRange) : [1, maxSide];
  for (const [field, [min, max]] of [[a, sideRange], [b, sideRange], [dpi, [1, maxDpi]]]) {
    const number = fieldNumber(field.value);
    const invalid = settings.fields.includes(field.id);
    setAttributes(field, {
      'aria-valuemin': min,
      'aria-valuemax': max,
      'aria-valuenow': field.value !== '' && Number.isFinite(number) ? number : null,
      'aria-invalid': invalid ? 'true' : null,
      'aria-describedby': invalid ? 'summary' : null,
    });
  }
}

function update() {
  show(statusBox, '');
  $('side').textContent = texts.side[mode.value];
  $('second').hidden = mode.value !== 'box';
  const settings = resolveSettings({ printing, mode: mode.value, a: a.value, b: b.value, dpi: dpi.value }, items);
  items.forEach((item, i) => {
    const { width, height, fits: fit } = settings.targets[i];
    Object.assign(item, { width, height, dpi: settings.dpi });
    item.info.textContent = detailLine(item, fit, settings.dpi);
  });
  show($('summary'), summaryLine(settings));
  describeFields(settings);
  const button = runButton({ busy, images: items, problem: settings.problem });
  run.disabled = button.disabled;
  run.textContent = button.archive ? texts.run.archive : texts.run.image;
}

// The list is a grid of one column of remove buttons: one Tab stop, the
// arrow keys move between rows, Delete removes. Each button is named by its
// file and described by its detail line.
let current = null; // the item whose button is the list's Tab stop

function row(item, index) {
  const element = document.createElement('div');
  element.className = 'file';
  element.setAttribute('role', 'row');
  const thumb = document.createElement('img');
  thumb.alt = '';
  thumb.src = item.thumb;
  const text = document.createElement('div');
  text.setAttribute('role', 'gridcell');
  const path = document.createElement('span');
  path.textContent = item.path;
  path.id = `path${index}`;
  element.setAttribute('aria-labelledby', path.id);
  const info = document.createElement('small');
  info.id = `info${index}`;
  text.append(path, info);
  const cell = document.createElement('span');
  cell.setAttribute('role', 'gridcell');
  const remove = document.createElement('button');
  remove.type = 'button';
  remove.textContent = texts.remove;
  remove.setAttribute('aria-label', `${texts.remove} ${item.path}`);
  remove.setAttribute('aria-describedby', info.id);
  remove.tabIndex = item === current ? 0 : -1;
  remove.addEventListener('focus', () => moveStop(item));
  remove.addEventListener('click', () => {
    const at = items.indexOf(item);
    items = items.filter((other) => other !== item);
    render();
    // The button went with its row: the focus goes to the row now in its
    // place, else the one before, else to adding files.
    const near = list.children[at] ?? list.children[at - 1];
    (near?.querySelector('button') ?? drop).focus();
  });
  cell.append(remove);
  element.append(thumb, text, cell);
  item.info = info;
  return element;
}

function moveStop(item) {
  current = item;
  for (const [i, button] of [...list.querySelectorAll('button')].entries()) button.tabIndex = items[i] === item ? 0 : -1;
}

const rowKeys = { ArrowUp: -1, ArrowDown: 1, PageUp: -10, PageDown: 10 };

list.addEventListener('keydown', (event) => {
  const buttons = [...list.querySelectorAll('button')];
  const at = buttons.indexOf(document.activeElement);
  if (at < 0 || event.altKey || event.ctrlKey || event.metaKey) return;
  let next;
  if (event.key in rowKeys) next = Math.min(Math.max(at + rowKeys[event.key], 0), buttons.length - 1);
  else if (event.key === 'Home') next = 0;
  else if (event.key === 'End') next = buttons.length - 1;
  else if (event.key === 'Delete' || event.key === 'Backspace') {
    event.preventDefault();
    buttons[at].click();
    return;
  } else return;
  event.preventDefault();
  buttons[next].focus();
});

function render() {
  list.replaceChildren();
  const any = items.length > 0;
  $('count').textContent = any ? texts.count(items.length) : '';
  $('clear').hidden = !any;
  drop.classList.toggle('compact', any);
  drop.querySelector('.choose').textContent = any ? texts.choose.more : texts.choose.first;
  if (!items.includes(current)) current = items[0] ?? null;
  items.forEach((item, at) => list.append(row(item, at)));
  update();
}

// The control an intake or an export started from; disabling it drops the
// focus to the page, so it gets the focus back when it is usable again,
// without scrolling: what comes into view is followView's to decide.
let startedFrom = null;

function lock(flag) {
  busy = flag;
  if (flag) {
    startedFrom = document.activeElement;
    followView();
  }
  for (const control of document.querySelectorAll('section button, section input, section select')) {
    control.disabled = flag;
  }
  if (flag) return;
  render();
  const focused = document.activeElement;
  const lost = !focused || focused === document.body || focused === startedFrom;
  if (lost && startedFrom?.isConnected && !startedFrom.disabled) startedFrom.focus({ preventScroll: true });
  startedFrom = null;
}

// ---- In view ----------------------------------------------------------------
// At the window's own size the run button and the status line sit at or
// below its lower edge. From the start of an intake or an export to its end
// the page brings what the user waits for into view, scrolling as little as
// it can, until the user scrolls the page: from then on that is theirs.

let following = false;
let shown = null; // what is kept in view while following
let leftAt = 0; // the page's scroll position as this script last left it

function followView() {
  following = true;
  shown = null;
  leftAt = scrollY;
}

/** Brings the whole of `element` into view, unless it is already or the user has scrolled the page since the start. */
function keepInView(element) {
  if (!following) return;
  shown = element;
  const { top, bottom } = element.getBoundingClientRect();
  if (top < 0 || bottom > document.documentElement.clientHeight) element.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  leftAt = scrollY;
}

function endView(element) {
  if (element) keepInView(element);
  following = false;
  shown = null;
}

// The page's own scrolling fires scroll events too; they find the page where it was left.
addEventListener('scroll', () => {
  if (following && scrollY !== leftAt) following = false;
}, { passive: true });
addEventListener('resize', () => {
  if (shown) keepInView(shown);
});

// ---- Intake -----------------------------------------------------------------

// The error area keeps line breaks, so a break inside a name would split its
// failure over two lines; it shows as a space, as in the name's row.
const lineBreaks = /\r\n|[\n\r\u2028\u2029]/g;

/** The running intake's failures: the first few as lines, all of them counted. */
function failures() {
  let count = 0;
  return {
    add(name, error) {
      count++;
      if (count <= maxErrorLines) errors.append(lineOf(texts.failure(name.replace(lineBreaks, ' '), reasonFor(error, reason.read))));
    },
    close() {
      if (count === 0) return;
      errors.append(lineOf(texts.skipped(count)));
      // The closing line says what the download holds: it is kept in view
      // in the box, and a box that scrolls can be scrolled from the keyboard.
      errors.scrollTop = errors.scrollHeight;
      if (errors.scrollHeight > errors.clientHeight) errors.tabIndex = 0;
    },
  };
}

function clearErrors() {
  errors.replaceChildren();
  errors.removeAttribute('tabindex');
}

/** What the intake's rules weigh of the list: its images and their bytes. */
const listed = () => ({ count: items.length, total: items.reduce((sum, item) => sum + item.blob.size, 0) });

/**
 * Reads one picked file or archive entry into the list as the intake
 * decided, or records why it failed. A full list is thrown instead: it ends
 * the archive an entry is in, and counts as the archive's failure.
 * @param {{path: string, zip: boolean, blob: () => Blob | Promise<Blob>}} source
 */
async function take({ path, zip, blob: contents }, decision, failed) {
  if (decision === 'full') throw new Error('size');
  try {
    if (decision !== 'read') throw new Error(decision);
    show(statusBox, texts.reading(items.length + 1));
    const blob = await contents();
    const { w, h, thumb, type } = await inspect(blob);
    items.push({ blob, w, h, thumb, type, path, zip });
  } catch (error) {
    failed.add(path, error);
  }
}

/** The images of one archive, in its order; an archive with none fails as one of no supported format. */
async function takeArchive(file, failed) {
  let found = false;
  for (const entry of await openArchive(file)) {
    if (passedOver(entry)) continue;
    found = true;
    const decision = admission({ name: entry.path, size: entry.size, inArchive: true }, listed());
    await take({ path: entry.path, zip: true, blob: entry.extract }, decision, failed);
  }
  if (!found) throw new Error('format');
}

/** One intake of picked or dropped files, in their order. */
async function add(chosen) {
  if (busy || chosen.length === 0) return;
  lock(true);
  clearErrors();
  const failed = failures();
  try {
    for (const file of chosen) {
      try {
        const decision = admission({ name: file.name, size: file.size, inArchive: false }, listed());
        if (decision === 'open') await takeArchive(file, failed);
        else await take({ path: file.name, zip: false, blob: () => file }, decision, failed);
      } catch (error) {
        failed.add(file.name, error);
      }
    }
  } finally {
    lock(false);
    failed.close();
    // After the error lines, which can push the button down.
    endView(run.disabled ? null : run);
  }
}

// ---- Export -----------------------------------------------------------------

// JSZip writes the DOS date and time from a date's UTC fields, and unzip
// tools read them as local time; shifted by the time zone's offset, the
// entry reads as the local time at which it was added.
function localDosDate() {
  const now = new Date();
  return new Date(now.getTime() - now.getTimezoneOffset() * 60000);
}

/** Adds an output with a folder entry for each folder on its path, made just before it if new; all dated alike. */
function addOutput(archive, name, output) {
  const date = localDosDate();
  const parts = name.split('/');
  for (let depth = 1; depth < parts.length; depth++) {
    const folder = `${parts.slice(0, depth).join('/')}/`;
    if (!archive.files[folder]) archive.file(folder, null, { dir: true, date });
  }
  archive.file(name, output, { date });
}

// A picked file passed through is still only the file on disk. Read now, a
// file deleted or changed since it was taken fails the export here, rather
// than the browser's download after the success text.
async function readNow(blob) {
  return new Blob([await blob.arrayBuffer()], { type: blob.type });
}

function save({ blob, name }) {
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), revokeDelay);
}

/**
 * Every item converted, in list order, each under a path unique in the
 * export: into the archive when there is one, else as the one download.
 */
async function convertAll(archive) {
  const used = new Set();
  let total = 0;
  let single = null;
  for (const [i, item] of items.entries()) {
    show(statusBox, texts.converting(i + 1, items.length));
    // The later steps and the packing write one line in the same place.
    if (i === 0) keepInView(statusBox);
    const output = await convert(item, encoder);
    total += output.size;
    if (total > maxOutputBytes) throw new Error('size');
    const name = uniquePath(withExtension(item.path, output.type), used);
    if (archive) addOutput(archive, name, output);
    else single = { blob: output === item.blob ? await readNow(output) : output, name };
  }
  return single;
}

async function pack(archive) {
  show(statusBox, texts.packing);
  const blob = await archive.generateAsync({ type: 'blob', compression: 'STORE' });
  return { blob, name: texts.archiveName(items.length) };
}

async function exportItems() {
  if (busy || run.disabled) return;
  lock(true);
  try {
    const archive = makesArchive(items) ? new JSZip() : null;
    const single = await convertAll(archive);
    save(archive ? await pack(archive) : single);
  } catch (error) {
    lock(false);
    show(statusBox, reasonFor(error, texts.exportFailure));
    endView(statusBox);
    return;
  }
  lock(false);
  show(statusBox, texts.exported(items.length));
  // Its text may take two lines, the second under the window's edge.
  endView(statusBox);
}

// ---- Wiring -----------------------------------------------------------------

drop.addEventListener('click', () => files.click());
files.addEventListener('change', () => {
  layPicker(false);
  add([...files.files]);
  files.value = '';
});
// The whole window takes drops, also while busy, so the browser never opens
// a dropped file; while busy a drop is thrown away, so the zone does not
// light up for it. Moving between elements, a drag leaves one for the next
// (its relatedTarget); only leaving the window, for none, ends the highlight.
// WebKit fires only dragenter at a drag's first stop over an element, and
// opens the drop itself unless that too is cancelled.
//
// WebKitGTK hands the page no dropped files: a file manager's drag shows as
// text/uri-list, never as Files, and the drop's file list stays empty. Its
// own drop onto a file input still takes them, so for such a drag the picker
// is laid over the window and the engine drops onto it, as if chosen. Only in
// WebKit: Chromium and Firefox open a link dropped on a file input, and show
// dropped files as Files, so there the page takes every drop itself.
const pickerTakesFileDrops = navigator.vendor === 'Apple Computer, Inc.';

function mayCarryHiddenFiles(event) {
  const types = event.dataTransfer?.types ?? [];
  return pickerTakesFileDrops && !busy && types.includes('text/uri-list') && !types.includes('Files');
}

function layPicker(laid) {
  files.classList.toggle('catching', laid);
  files.hidden = !laid;
}

function dragged(event) {
  if (mayCarryHiddenFiles(event)) layPicker(true);
  drop.classList.toggle('over', !busy);
  // Over the laid picker the engine's own file drop decides.
  if (event.target === files) return;
  event.preventDefault();
  // The page copies what is dropped: a file manager must not move it away.
  if (!busy && event.dataTransfer) event.dataTransfer.dropEffect = 'copy';
}
addEventListener('dragenter', dragged);
addEventListener('dragover', dragged);
addEventListener('dragleave', (event) => {
  if (event.target !== files) event.preventDefault();
  if (event.relatedTarget) return;
  drop.classList.remove('over');
  // Left the window from the picker, which covers it all.
  if (event.target === files) layPicker(false);
});
addEventListener('drop', (event) => {
  drop.classList.remove('over');
  layPicker(false);
  // The picker's change event takes what the engine drops onto it.
  if (event.target === files) return;
  event.preventDefault();
  add([...(event.dataTransfer?.files ?? [])]);
});
// No pointer moves during a drag: a picker still laid then is left over from one.
addEventListener('mousemove', () => {
  if (files.classList.contains('catching')) layPicker(false);
});

// Chromium steps a focused number field by the wheel over it, Ctrl held or
// not, and the page does not scroll. Here the page scrolls, and values change
// only by typing, the arrow keys or the spinner; over the field, Ctrl with
// the wheel does nothing, since zooming cannot be kept without the step.
const wheelLine = 40; // pixels, as Chromium counts a line of the wheel
for (const field of [a, b, dpi]) {
  field.addEventListener('wheel', (event) => {
    if (document.activeElement !== field) return;
    event.preventDefault();
    if (event.ctrlKey) return;
    const unit = [1, wheelLine, innerHeight][event.deltaMode];
    scrollBy(event.deltaX * unit, event.deltaY * unit);
  }, { passive: false });
}

// A Chinese input method types full-width digits and points: WebKitGTK's
// number field drops them as they come, and no engine reads "。" as a
// point. So what is typed or pasted goes in as its ASCII form.
for (const field of [a, b, dpi]) {
  field.addEventListener('beforeinput', (event) => {
    const typed = event.data ?? event.dataTransfer?.getData('text/plain');
    if (!typed || !event.cancelable || asciiNumber(typed) === typed) return;
    event.preventDefault();
    document.execCommand('insertText', false, asciiNumber(typed));
  });
}

$('printMode').addEventListener('click', () => change(true));
$('pixelMode').addEventListener('click', () => change(false));
for (const field of [mode, a, b, dpi]) field.addEventListener('input', update);
$('clear').addEventListener('click', () => {
  items = [];
  clearErrors();
  render();
  // The clear button hides with the list; adding files is what is left.
  drop.focus();
});
run.addEventListener('click', exportItems);

render();
