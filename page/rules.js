// The controller's rules: what the settings make of the list, when the run
// button is usable, what the intake admits and whether an export makes one
// image or an archive. Only declarations over plain records live here; the
// build puts them between the archive rules and the controller.

// ---- Limits -------------------------------------------------------------------

const maxItems = 200;
const maxImageBytes = 50 * MB;
const maxTotalBytes = 300 * MB;
const maxArchiveBytes = 300 * MB;
const maxOutputBytes = 350 * MB;

/** A limit as the page writes it, thousands set off by commas: 12,000. */
const grouped = (number) => String(number).replace(/\B(?=(\d{3})+$)/g, ',');

// ---- Settings -----------------------------------------------------------------

// A Chinese input method types full-width digits and point, and often the
// ideographic full stop for the point; they mean the ASCII ones.
const fullWidthDigit = /[\uff10-\uff19]/g;
const fullWidthPoint = /[\uff0e\u3002]/g;

/** A number as typed, full-width or not, in ASCII: "１２。５" is "12.5". */
function asciiNumber(text) {
  return text
    .replace(fullWidthDigit, (digit) => String.fromCharCode(digit.charCodeAt(0) - 0xfee0))
    .replace(fullWidthPoint, '.')
    .replace(/\uff0d/g, '-');
}

/** A field's number: its text in ASCII; an empty field counts as 0. */
const fieldNumber = (text) => Number(asciiNumber(text));

/**
 * The settings as the panel holds them: `printing` for print units, `mode`
 * one of the sizing modes, `a` and `b` the side fields' texts (`b` counts
 * in box mode only) and `dpi` the resolution field's.
 * @typedef {{printing: boolean, mode: string, a: string, b: string, dpi: string}} Settings
 */

/**
 * What the settings make of the images: the print resolution (0 in pixel
 * units), the side fields in pixels, each image's target size and whether
 * it fits, and the one problem the panel names: a DPI out of range first,
 * then a side out of range, then an image whose output would be too large;
 * `fields` are the ones the problem lies in ('dpi', 'a', 'b'), none for an
 * output too large.
 * @param {Settings} settings
 * @param {{w: number, h: number}[]} images
 * @returns {{dpi: number, x: number, y: number,
 *   targets: {width: number, height: number, fits: boolean}[],
 *   problem: 'dpi' | 'side' | 'output' | null, fields: string[]}}
 */
function resolveSettings({ printing, mode, a, b, dpi }, images) {
  const d = printing ? fieldNumber(dpi) : 0;
  const x = px(fieldNumber(a), printing, d);
  const y = px(fieldNumber(b), printing, d);
  const targets = images.map(({ w, h }) => {
    const [width, height] = dimensions(w, h, mode, x, y);
    return { width, height, fits: fits(width, height) };
  });
  const sides = [!valid(x) && 'a', mode === 'box' && !valid(y) && 'b'].filter(Boolean);
  let problem = null;
  let fields = [];
  if (printing && !validDpi(d)) [problem, fields] = ['dpi', ['dpi']];
  else if (sides.length > 0) [problem, fields] = ['side', sides];
  else if (targets.some((target) => !target.fits)) problem = 'output';
  return { dpi: d, x, y, targets, problem, fields };
}

/** One image picked on its own comes back as that image; more, or any from an archive, as one ZIP. */
function makesArchive(images) {
  return images.length > 1 || images.some((image) => image.zip);
}

/**
 * The run button: usable while no intake or export runs, with images
 * listed and no problem in the settings; `archive` when it makes a ZIP.
 * @param {{busy: boolean, images: {zip: boolean}[], problem: string | null}} state
 */
function runButton({ busy, images, problem }) {
  return { disabled: busy || images.length === 0 || problem !== null, archive: makesArchive(images) };
}

// ---- Intake -------------------------------------------------------------------

/**
 * What the intake does with one picked file or archive entry, before
 * reading it, given the images listed and their bytes: 'open' a picked
 * archive, 'read' an image; refuse it for its 'format' or its 'size' (its
 * own, or the running total's); or 'full' when the list holds as many
 * images as it may, which also ends the archive an entry is in.
 * @param {{name: string, size: number, inArchive: boolean}} candidate
 * @param {{count: number, total: number}} list
 * @returns {'open' | 'read' | 'format' | 'size' | 'full'}
 */
function admission({ name, size, inArchive }, { count, total }) {
  if (!inArchive && isArchiveName(name)) return size > maxArchiveBytes ? 'size' : 'open';
  if (count >= maxItems) return 'full';
  if (!isImageName(name)) return 'format';
  if (size > maxImageBytes || total + size > maxTotalBytes) return 'size';
  return 'read';
}
