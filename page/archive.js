// The archive rules of the intake: which name is an archive, how entry names
// are decoded, the recorded sizes and directory order that JSZip hides, the
// bounded extraction and the entry filter. Only declarations live here; the
// build puts them in front of the controller, whose intake calls them.

const archiveNames = ['.zip'];
const isArchiveName = (name) => archiveNames.some((ending) => name.toLowerCase().endsWith(ending));

const strictUtf8 = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });
const gb18030 = new TextDecoder('gb18030', { ignoreBOM: true });

/** Names without the UTF-8 flag: UTF-8 when they are well-formed, else GB18030 (GBK included). */
function decodeFileName(bytes) {
  try {
    return strictUtf8.decode(bytes);
  } catch {
    return gb18030.decode(bytes);
  }
}

const zipSignatures = {
  central: 0x02014b50,
  end: 0x06054b50,
  zip64End: 0x06064b50,
  zip64Locator: 0x07064b50,
};

function lastSignature(view, signature) {
  for (let at = view.byteLength - 4; at >= 0; at--) {
    if (view.getUint32(at, true) === signature) return at;
  }
  throw new Error('no end of central directory');
}

const u64 = (view, at) => Number(view.getBigUint64(at, true));

// Where JSZip 3.10.1 reads the archive from: the last end record, the ZIP64
// end record when a field of it says so, and past any bytes prepended to the
// archive, which every offset of the archive then counts from (`zero`).
function centralDirectory(view) {
  const end = lastSignature(view, zipSignatures.end);
  let size = view.getUint32(end + 12, true);
  let offset = view.getUint32(end + 16, true);
  let expectedEnd = offset + size;
  const zip64 = [4, 6, 8, 10].some((at) => view.getUint16(end + at, true) === 0xffff)
    || size === 0xffffffff || offset === 0xffffffff;
  if (zip64) {
    const locator = lastSignature(view, zipSignatures.zip64Locator);
    let record = u64(view, locator + 8);
    if (record + 4 > view.byteLength || view.getUint32(record, true) !== zipSignatures.zip64End) {
      record = lastSignature(view, zipSignatures.zip64End);
    }
    const recordSize = u64(view, record + 4);
    size = u64(view, record + 40);
    offset = u64(view, record + 48);
    expectedEnd = offset + size + 20 + 12 + recordSize;
  }
  const zero = Math.max(0, end - expectedEnd);
  return { start: zero + offset, zero };
}

// The ZIP64 extended information field holds the 64-bit uncompressed size
// first when the 32-bit one is 0xFFFFFFFF; the last such field counts.
function zip64Size(view, at, length) {
  let size = null;
  for (let end = at + length; at + 4 < end; at += 4 + view.getUint16(at + 2, true)) {
    if (view.getUint16(at, true) === 0x0001 && at + 12 <= view.byteLength) size = u64(view, at + 4);
  }
  return size;
}

const localSignature = 0x04034b50;
const utf8Flag = 0x0800;
// Replacement marks for broken sequences, as UTF-8 readers give them.
const utf8 = new TextDecoder('utf-8', { ignoreBOM: true });

/**
 * The name of a flagged entry whose bytes are no UTF-8, decoded with a
 * replacement mark for each broken sequence; null for any other entry.
 * JSZip reads a flagged name with a reader of its own that takes broken
 * sequences for characters (D5 D5 becomes U+0555), from the entry's local
 * header; the same bytes are read here. An offset held in a ZIP64 field
 * cannot point into an archive small enough to be opened at all.
 */
function brokenUtf8Name(view, zero, flags, offset) {
  if (!(flags & utf8Flag) || offset === 0xffffffff) return null;
  const at = zero + offset;
  if (at + 30 > view.byteLength || view.getUint32(at, true) !== localSignature) return null;
  const length = view.getUint16(at + 26, true);
  if (at + 30 + length > view.byteLength) return null;
  const bytes = new Uint8Array(view.buffer, view.byteOffset + at + 30, length);
  try {
    strictUtf8.decode(bytes);
    return null;
  } catch {
    return utf8.decode(bytes);
  }
}

/**
 * Every central record in directory order: its uncompressed size as
 * recorded, and the name JSZip's reader gets wrong (see brokenUtf8Name).
 * JSZip reads 32-bit sizes as signed and ZIP64 sizes as their low 32 bits,
 * which lets a bomb of gigabytes pass as a small or negative size.
 * @returns {{size: number, brokenName: string | null}[]}
 */
function centralRecords(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const found = [];
  const { start, zero } = centralDirectory(view);
  let at = start;
  while (at + 46 <= view.byteLength && view.getUint32(at, true) === zipSignatures.central) {
    const nameLength = view.getUint16(at + 28, true);
    const extraLength = view.getUint16(at + 30, true);
    const commentLength = view.getUint16(at + 32, true);
    let size = view.getUint32(at + 24, true);
    if (size === 0xffffffff) size = zip64Size(view, at + 46 + nameLength, extraLength) ?? size;
    const brokenName = brokenUtf8Name(view, zero, view.getUint16(at + 8, true), view.getUint32(at + 42, true));
    found.push({ size, brokenName });
    at += 46 + nameLength + extraLength + commentLength;
  }
  return found;
}

// As JSZip 3.10.1 normalises an entry's name: "." and empty inner
// components go, and ".." takes away the one before it.
function normalisedName(path) {
  const parts = path.split('/');
  const kept = [];
  parts.forEach((part, i) => {
    if (part === '.' || (part === '' && i !== 0 && i !== parts.length - 1)) return;
    if (part === '..') kept.pop();
    else kept.push(part);
  });
  return kept.join('/');
}

/**
 * Inflates one entry, stopping as soon as it yields more than its recorded
 * size, so a lying header cannot fill the page's memory. The blob is made
 * of JSZip's chunks: one buffer decodes a little faster in Firefox, but
 * measured slower in Chromium's intake.
 * @returns {Promise<Blob>} contents, with the empty media type
 */
function extract(entry, size) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let length = 0;
    let settled = false;
    const stream = entry.internalStream('uint8array');
    const stop = (error) => {
      if (settled) return;
      settled = true;
      stream.pause();
      reject(error);
    };
    stream.on('data', (chunk) => {
      if (settled) return;
      length += chunk.length;
      if (length > size) stop(new Error('longer than recorded'));
      else chunks.push(chunk);
    });
    stream.on('error', stop);
    stream.on('end', () => {
      if (settled) return;
      if (length !== size) return stop(new Error('shorter than recorded'));
      settled = true;
      resolve(new Blob(chunks));
    });
    stream.resume();
  });
}

/**
 * @typedef {object} ArchiveEntry
 * @property {string} path     as JSZip normalises it
 * @property {boolean} folder
 * @property {number} size     recorded uncompressed size
 * @property {() => Promise<Blob>} extract
 */

/**
 * JSZip's entries for the archive's central records, one for each, in
 * directory order, with the names it misreads put right.
 * @returns {Promise<{zip: JSZip, records: object[]}>}
 */
async function loadRecords(bytes, central) {
  const zip = new JSZip();
  // This wrap relies on how JSZip 3.10.1's loadAsync fills the archive: one
  // call of file(name, data, options) per central record, in directory
  // order, each making a new entry under its name (a folder's with "/"
  // added), and a call with the name alone only to look an entry up, right
  // after adding it. That pairs each entry with its central record here, a
  // repeated path with its last, and lets a name JSZip misread be put right.
  const records = [];
  const addRecord = zip.file;
  let renamed = null;
  zip.file = function (name, ...rest) {
    if (rest.length === 0) return addRecord.call(this, name === renamed?.from ? renamed.to : name);
    const brokenName = central[records.length]?.brokenName;
    const path = brokenName ? normalisedName(brokenName) : name;
    renamed = { from: name, to: path };
    const before = zip.files[path];
    addRecord.call(this, path, ...rest);
    records.push(zip.files[path] !== before ? zip.files[path] : zip.files[`${path}/`]);
    return this;
  };
  await zip.loadAsync(bytes, { decodeFileName });
  if (central.length !== records.length) throw new Error('central directory unreadable');
  return { zip, records };
}

/**
 * Each path once, at its first record's place (zip.files would put names
 * like "10" before all others), with the contents and size of its last.
 * @returns {ArchiveEntry[]}
 */
function listEntries(zip, records, central) {
  const sizeOf = new Map(records.map((entry, i) => [entry, central[i].size]));
  const listed = new Set();
  const entries = [];
  for (const { name } of records) {
    if (listed.has(name)) continue;
    listed.add(name);
    const entry = zip.files[name];
    const size = sizeOf.get(entry);
    entries.push({ path: name, folder: entry.dir, size, extract: () => extract(entry, size) });
  }
  return entries;
}

// Firefox reads a large file through FileReader in about three quarters of
// the time that Blob.arrayBuffer takes; the other engines take the same.
function readWhole(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(new Uint8Array(reader.result));
    reader.onerror = () => reject(reader.error);
    reader.readAsArrayBuffer(file);
  });
}

/**
 * The archive's entries in central-directory order, each path once: at its
 * first place, with the contents of its last record.
 * @param {Blob} file
 * @returns {Promise<ArchiveEntry[]>}
 */
async function openArchive(file) {
  const bytes = await readWhole(file);
  const central = centralRecords(bytes);
  const { zip, records } = await loadRecords(bytes, central);
  return listEntries(zip, records, central);
}

/** Folders, hidden paths, macOS resource forks and Windows thumbnail caches. */
function passedOver(entry) {
  const parts = entry.path.split('/');
  return entry.folder
    || parts.some((part) => part.startsWith('.'))
    || parts.slice(0, -1).some((part) => part.toLowerCase() === '__macosx')
    || parts[parts.length - 1].toLowerCase() === 'thumbs.db';
}
