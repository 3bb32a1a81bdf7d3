// What the intake must make of an archive, worked out from its bytes with a
// reader of our own (the ZIP format's records, read plainly) and the
// intake's rules, without the page's ZIP library.
import { inflateRawSync } from 'node:zlib';
import { crc32 } from './images.mjs';
import { signatureType } from './structure.mjs';
import { MB } from './files.mjs';
const utf8 = new TextDecoder('utf-8');
const strictUtf8 = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });
const gb18030 = new TextDecoder('gb18030');

const signature = { local: 0x04034b50, central: 0x02014b50, end: 0x06054b50, end64: 0x06064b50, locator64: 0x07064b50 };

class Damaged extends Error {}

function lastIndexOf(bytes, sig) {
  for (let at = bytes.length - 4; at >= 0; at--) if (bytes.readUInt32LE(at) === sig) return at;
  return -1;
}

function need(bytes, at, length) {
  if (at < 0 || at + length > bytes.length) throw new Damaged(`record beyond the end at ${at}`);
}

/** Extra fields by header ID; a later field of an ID replaces an earlier one. */
function extraFields(bytes, start, length) {
  const fields = new Map();
  for (let at = start; at + 4 < start + length; at += 4 + bytes.readUInt16LE(at + 2)) {
    const size = bytes.readUInt16LE(at + 2);
    need(bytes, at + 4, size);
    fields.set(bytes.readUInt16LE(at), bytes.subarray(at + 4, at + 4 + size));
  }
  return fields;
}

/** A name without the UTF-8 flag: strict UTF-8 when it is that, else GB18030 (what Chinese Windows writes). */
export function decodeLegacyName(raw) {
  try {
    return strictUtf8.decode(raw);
  } catch {
    return gb18030.decode(raw);
  }
}

function decodeName(raw, flags, fields) {
  if (flags & 0x800) return utf8.decode(raw);
  const unicode = fields.get(0x7075);
  if (unicode && unicode.length >= 5 && unicode[0] === 1 && unicode.readUInt32LE(1) === crc32(raw)) {
    return utf8.decode(unicode.subarray(5));
  }
  return decodeLegacyName(raw);
}

/** "." and empty inner components dropped, ".." taking the one before it. */
function normalise(path) {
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
 * The archive's entries in central-directory order, each path once (at its
 * first place, with its last record), or a Damaged error when it cannot be
 * opened: no end record, records beyond the file, encryption, a method other
 * than stored or deflate.
 */
export function readArchive(bytes) {
  const end = lastIndexOf(bytes, signature.end);
  if (end < 0) throw new Damaged('no end of central directory');
  need(bytes, end, 22);
  let records = bytes.readUInt16LE(end + 10);
  let size = bytes.readUInt32LE(end + 12);
  let offset = bytes.readUInt32LE(end + 16);
  let expectedEnd = offset + size;
  const zip64 = [4, 6, 8, 10].some((at) => bytes.readUInt16LE(end + at) === 0xffff)
    || size === 0xffffffff || offset === 0xffffffff;
  if (zip64) {
    const locator = lastIndexOf(bytes, signature.locator64);
    if (locator < 0) throw new Damaged('no ZIP64 locator');
    need(bytes, locator, 20);
    let record = Number(bytes.readBigUInt64LE(locator + 8));
    if (record + 4 > bytes.length || bytes.readUInt32LE(record) !== signature.end64) record = lastIndexOf(bytes, signature.end64);
    if (record < 0) throw new Damaged('no ZIP64 end record');
    need(bytes, record, 56);
    records = Number(bytes.readBigUInt64LE(record + 32));
    size = Number(bytes.readBigUInt64LE(record + 40));
    offset = Number(bytes.readBigUInt64LE(record + 48));
    expectedEnd = offset + size + 20 + 12 + Number(bytes.readBigUInt64LE(record + 4));
  }
  if (end < expectedEnd) throw new Damaged('central directory runs past its end record');
  const shift = end - expectedEnd; // bytes prepended to the archive

  const entries = new Map();
  let at = shift + offset;
  let count = 0;
  for (;;) {
    need(bytes, at, 4);
    if (bytes.readUInt32LE(at) !== signature.central) break;
    count++;
    need(bytes, at, 46);
    const flags = bytes.readUInt16LE(at + 8);
    const method = bytes.readUInt16LE(at + 10);
    let compressed = bytes.readUInt32LE(at + 20);
    let uncompressed = bytes.readUInt32LE(at + 24);
    const nameLength = bytes.readUInt16LE(at + 28);
    const extraLength = bytes.readUInt16LE(at + 30);
    const commentLength = bytes.readUInt16LE(at + 32);
    const external = bytes.readUInt32LE(at + 38);
    let local = bytes.readUInt32LE(at + 42);
    need(bytes, at + 46, nameLength + extraLength + commentLength);
    const fields = extraFields(bytes, at + 46 + nameLength, extraLength);
    const wide = fields.get(0x0001);
    let cursor = 0;
    const wider = (value) => {
      if (value !== 0xffffffff || !wide) return value;
      need(wide, cursor, 8);
      cursor += 8;
      return Number(wide.readBigUInt64LE(cursor - 8));
    };
    uncompressed = wider(uncompressed);
    compressed = wider(compressed);
    local = wider(local);
    if (flags & 0x1) throw new Damaged('encrypted entry');
    if (method !== 0 && method !== 8) throw new Damaged(`method ${method}`);
    if (uncompressed === 0xffffffff || compressed === 0xffffffff) throw new Damaged('size without its ZIP64 field');
    const start = shift + local;
    need(bytes, start, 30);
    if (bytes.readUInt32LE(start) !== signature.local) throw new Damaged('no local header');
    // The name is the local header's, which is what a reader extracts under
    // (the central one may differ, with backslashes for one); flags and extra
    // fields come from the central record.
    const localNameLength = bytes.readUInt16LE(start + 26);
    need(bytes, start + 30, localNameLength);
    const name = decodeName(bytes.subarray(start + 30, start + 30 + localNameLength), flags, fields);
    const dataAt = start + 30 + localNameLength + bytes.readUInt16LE(start + 28);
    need(bytes, dataAt, compressed);
    const folder = name.endsWith('/') || (external & 0x10) !== 0 || ((external >>> 16) & 0x4000) !== 0;
    const path = folder && !normalise(name).endsWith('/') ? `${normalise(name)}/` : normalise(name);
    entries.set(path, { path, folder, size: uncompressed, method, data: bytes.subarray(dataAt, dataAt + compressed) });
    at += 46 + nameLength + extraLength + commentLength;
  }
  if (count === 0 && records > 0) throw new Damaged('no central record where the end record promises some');
  return [...entries.values()];
}

/** Whether the intake passes over an entry without a word: folders, hidden paths, __MACOSX and Thumbs.db. */
export function passedOver({ path, folder }) {
  const parts = path.split('/');
  return folder || parts.some((part) => part.startsWith('.'))
    || parts.slice(0, -1).some((part) => part.toLowerCase() === '__macosx')
    || parts.at(-1).toLowerCase() === 'thumbs.db';
}

const isImageName = (name) => /\.(jpe?g|png|webp)$/i.test(name);

function contents(entry) {
  if (entry.method === 0) return entry.data;
  try {
    return inflateRawSync(entry.data, { maxOutputLength: entry.size + 1 });
  } catch {
    return null;
  }
}

/**
 * The rows and the failures (path and key, `read` for the default text) that
 * one archive must give alone in a fresh intake. `decodes(bytes)` says
 * whether an image with a known signature can be decoded.
 */
export function expectedIntake(name, bytes, decodes) {
  if (!/\.zip$/i.test(name)) return { rows: [], failures: [[name, 'format']] };
  if (bytes.length > 300 * MB) return { rows: [], failures: [[name, 'size']] };
  let entries;
  try {
    entries = readArchive(bytes);
  } catch (error) {
    if (error instanceof Damaged || error instanceof RangeError) return { rows: [], failures: [[name, 'read']], why: error.message };
    throw error;
  }
  const rows = [];
  const failures = [];
  let total = 0;
  const eligible = entries.filter((entry) => !passedOver(entry));
  if (eligible.length === 0) return { rows, failures: [[name, 'format']] };
  for (const entry of eligible) {
    if (!isImageName(entry.path)) failures.push([entry.path, 'format']);
    else if (entry.size > 50 * MB || total + entry.size > 300 * MB) failures.push([entry.path, 'size']);
    else {
      const data = contents(entry);
      if (!data || data.length !== entry.size) failures.push([entry.path, 'read']);
      else if (!signatureType(data)) failures.push([entry.path, 'format']);
      else if (!decodes(data)) failures.push([entry.path, 'read']);
      else {
        rows.push(entry.path);
        total += data.length;
      }
    }
  }
  return { rows, failures };
}
