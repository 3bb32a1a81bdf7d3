const $ = (id) => document.getElementById(id);

// The help dialog: modal, so the page behind it takes no input; the platform
// closes it on Escape, and a click on the backdrop leaves it open.
const helpDialog = document.querySelector('dialog');
$('help').addEventListener('click', () => helpDialog.showModal());
$('close').addEventListener('click', () => helpDialog.close());

// ---- Page state -------------------------------------------------------------
// The engine's and the archive rules' declarations share this script's
// global scope; the build refuses a top-level name here that is theirs too.

/** @type {Item[]} */
let items = [];
let printing = true;
let busy = false;
// The side fields' texts as last left in each unit system: pixel units, then print units.
const sizes = [['2400', '2400'], ['20', '20']];
const labels = { width: '宽度', height: '高度', box: '最大宽度', long: '长边' };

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

const reason = {
  format: '不支持此格式',
  animation: '不支持动图',
  size: '文件过大，请分批或减小尺寸',
  encode: '当前浏览器不支持该格式导出',
};

/** The user's text for an error: its key's, or the caller's default. */
function reasonFor(error, fallback) {
  const key = error?.message;
  return typeof key === 'string' && Object.hasOwn(reason, key) ? reason[key] : fallback;
}

const maxItems = 200;
const maxImageBytes = 50 * MB;
const maxTotalBytes = 300 * MB;
const maxArchiveBytes = 300 * MB;
const maxOutputBytes = 350 * MB;
const maxErrorLines = 8;
// Outputs of the last download stay reachable this long for the browser to save them.
const revokeDelay = 60000;

// ---- Settings panel and file list --------------------------------------------

const dpiMessage = '请输入 1 至 2400 的整数 DPI';
const sideMessage = '每边需换算为 1 至 12,000 的整数像素';
const outputMessage = '部分图片超出输出上限，请调小尺寸或 DPI';

function change(next) {
  if (next === printing) return;
  sizes[printing ? 1 : 0] = [a.value, b.value];
  printing = next;
  [a.value, b.value] = sizes[printing ? 1 : 0];
  $('resolution').hidden = !printing;
  $('printMode').setAttribute('aria-pressed', String(printing));
  $('pixelMode').setAttribute('aria-pressed', String(!printing));
  for (const unit of document.querySelectorAll('.unit')) unit.textContent = printing ? '厘米' : '像素';
  update();
}

// Nearest multiple of 0.01, ties to the larger: toFixed works on the double's
// exact value and picks the larger of two equally near; Number() then drops
// trailing zeros and a bare point.
function printFigure(pixels, d) {
  return String(Number(printSize(pixels, d).toFixed(2)));
}

function detailLine(item, fit, d) {
  const source = `${item.w} × ${item.h} → `;
  if (!fit) return `${source}尺寸无效`;
  const target = `${source}${item.width} × ${item.height} 像素`;
  // Without a usable DPI the print figures mean nothing; the summary says why.
  if (!printing || !validDpi(d)) return target;
  return `${target} · ${printFigure(item.width, d)} × ${printFigure(item.height, d)} 厘米`;
}

function makesArchive() {
  return items.length > 1 || (items.length === 1 && items[0].zip);
}

function update() {
  statusBox.textContent = '';
  const chosen = mode.value;
  const box = chosen === 'box';
  const d = printing ? Number(dpi.value) : 0;
  $('side').textContent = labels[chosen];
  $('second').hidden = !box;
  const x = px(Number(a.value), printing, d);
  const y = px(Number(b.value), printing, d);
  let message = '';
  if (printing && !validDpi(d)) message = dpiMessage;
  else if (!valid(x) || (box && !valid(y))) message = sideMessage;
  for (const item of items) {
    [item.width, item.height] = dimensions(item.w, item.h, chosen, x, y);
    item.dpi = d;
    const fit = fits(item.width, item.height);
    if (!fit && !message) message = outputMessage;
    item.info.textContent = detailLine(item, fit, d);
  }
  let summary = message;
  if (!message) {
    summary = `${box ? `最大 ${x} × ${y}` : `${labels[chosen]} ${x}`} 像素 · 保持原比例`;
    if (printing && items.some((item) => item.type === 'image/webp')) summary += ' · WebP 转 PNG';
  }
  $('summary').textContent = summary;
  run.disabled = busy || items.length === 0 || message !== '';
  run.textContent = makesArchive() ? '缩放并下载 ZIP' : '缩放并下载';
}

function row(item) {
  const element = document.createElement('div');
  element.className = 'file';
  const thumb = document.createElement('img');
  thumb.alt = '';
  thumb.src = item.thumb;
  const text = document.createElement('div');
  const path = document.createElement('span');
  path.textContent = item.path;
  const info = document.createElement('small');
  text.append(path, info);
  const remove = document.createElement('button');
  remove.type = 'button';
  remove.textContent = '移除';
  remove.addEventListener('click', () => {
    items = items.filter((other) => other !== item);
    render();
  });
  element.append(thumb, text, remove);
  item.info = info;
  return element;
}

function render() {
  list.replaceChildren();
  const any = items.length > 0;
  $('count').textContent = any ? `${items.length} 张` : '';
  $('clear').hidden = !any;
  drop.classList.toggle('compact', any);
  drop.querySelector('.choose').textContent = any ? '继续添加文件' : '选择文件';
  for (const item of items) list.append(row(item));
  update();
}

// The control an intake or an export started from; disabling it drops the
// focus to the page, so it gets the focus back when it is usable again.
let startedFrom = null;

function lock(flag) {
  busy = flag;
  if (flag) startedFrom = document.activeElement;
  for (const control of document.querySelectorAll('section button, section input, section select')) {
    control.disabled = flag;
  }
  if (flag) return;
  render();
  const focused = document.activeElement;
  const lost = !focused || focused === document.body || focused === startedFrom;
  if (lost && startedFrom?.isConnected && !startedFrom.disabled) startedFrom.focus();
  startedFrom = null;
}

// ---- Intake -----------------------------------------------------------------

const readFailure = '读取失败，请检查文件是否损坏或加密';
// The error area keeps line breaks, so a break inside a name would split its
// failure over two lines; it shows as a space, as in the name's row.
const lineBreaks = /\r\n|[\n\r\u2028\u2029]/g;

/** One intake of picked or dropped files, in their order. */
async function add(chosen) {
  if (busy || chosen.length === 0) return;
  lock(true);
  errors.textContent = '';
  let total = items.reduce((sum, item) => sum + item.blob.size, 0);
  let skipped = 0;

  function fail(path, error) {
    skipped++;
    if (skipped <= maxErrorLines) {
      errors.append(`${path.replace(lineBreaks, ' ')} · ${reasonFor(error, readFailure)}\n`);
    }
  }

  // The count limit leaves read() to its caller: it ends a whole archive.
  async function read(path, source, fromArchive) {
    if (items.length >= maxItems) throw new Error('size');
    try {
      if (!isImageName(path)) throw new Error('format');
      if (source.size > maxImageBytes || total + source.size > maxTotalBytes) throw new Error('size');
      statusBox.textContent = `正在读取第 ${items.length + 1} 张图片…`;
      const blob = fromArchive ? await source.extract() : source;
      const { w, h, thumb, type } = await inspect(blob);
      total += blob.size;
      items.push({ blob, w, h, thumb, type, path, zip: fromArchive });
    } catch (error) {
      fail(path, error);
    }
  }

  try {
    for (const file of chosen) {
      try {
        if (!isArchiveName(file.name)) {
          await read(file.name, file, false);
          continue;
        }
        if (file.size > maxArchiveBytes) throw new Error('size');
        let found = false;
        for (const entry of await openArchive(file)) {
          if (passedOver(entry)) continue;
          found = true;
          await read(entry.path, entry, true);
        }
        if (!found) throw new Error('format');
      } catch (error) {
        fail(file.name, error);
      }
    }
  } finally {
    lock(false);
    if (skipped > 0) errors.append(`已跳过 ${skipped} 个文件或压缩包，下载仅包含列表中的图片。`);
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

async function exportItems() {
  if (busy || run.disabled) return;
  lock(true);
  try {
    const archive = makesArchive() ? new JSZip() : null;
    const used = new Set();
    let total = 0;
    let single = null;
    for (const [i, item] of items.entries()) {
      statusBox.textContent = `正在缩放 ${i + 1} / ${items.length}`;
      const output = await convert(item);
      total += output.size;
      if (total > maxOutputBytes) throw new Error('size');
      const name = uniquePath(withExtension(item.path, output.type), used);
      if (archive) addOutput(archive, name, output);
      else single = { blob: output === item.blob ? await readNow(output) : output, name };
    }
    if (archive) {
      statusBox.textContent = '正在打包…';
      const blob = await archive.generateAsync({ type: 'blob', compression: 'STORE' });
      save({ blob, name: `栎盏-${items.length}张.zip` });
    } else {
      save(single);
    }
  } catch (error) {
    lock(false);
    statusBox.textContent = reasonFor(error, '导出失败，请减小尺寸或分批重试。');
    return;
  }
  lock(false);
  statusBox.textContent = `已生成 ${items.length} 张图片，请查看下载文件夹或保存提示。`;
}

// ---- Wiring -----------------------------------------------------------------

drop.addEventListener('click', () => files.click());
files.addEventListener('change', () => {
  add([...files.files]);
  files.value = '';
});
// The whole window takes drops, also while busy, so the browser never opens
// a dropped file; while busy a drop is thrown away, so the zone does not
// light up for it. Moving between elements, a drag leaves one for the next
// (its relatedTarget); only leaving the window, for none, ends the highlight.
addEventListener('dragover', (event) => {
  event.preventDefault();
  drop.classList.toggle('over', !busy);
});
addEventListener('dragleave', (event) => {
  event.preventDefault();
  if (!event.relatedTarget) drop.classList.remove('over');
});
addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  add([...(event.dataTransfer?.files ?? [])]);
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

$('printMode').addEventListener('click', () => change(true));
$('pixelMode').addEventListener('click', () => change(false));
for (const field of [mode, a, b, dpi]) field.addEventListener('input', update);
$('clear').addEventListener('click', () => {
  items = [];
  errors.textContent = '';
  render();
});
run.addEventListener('click', exportItems);

render();
