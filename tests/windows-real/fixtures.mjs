// The files the view's flows hand to the page, made without ImageMagick,
// which a Windows PC lacks: PNGs and archives by the tests' own writers,
// a JPEG and a WebP from tests/corpus. The names are the browser flows'
// (tests/browsers/fixtures.mjs), so those flows run on them unchanged.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { corpusFile } from '../support/corpus.mjs';
import { scratch } from '../support/files.mjs';
import { acTL, makePng } from '../support/images.mjs';
import { zipArchive } from '../support/zip.mjs';

// 227 × 149, baseline, no orientation.
const photo = corpusFile('jpeg/ljt__testorig.jpg');
const shot = makePng({ width: 40, height: 40 });
// "照片" in GBK, the bytes an old Chinese Windows archiver writes without the UTF-8 flag.
const gbkPhoto = Buffer.from([0xd5, 0xd5, 0xc6, 0xac]);

export function makeFixtures() {
  const disk = scratch('windows-real');
  const put = (name, bytes) => {
    const path = join(disk.dir, name);
    mkdirSync(join(path, '..'), { recursive: true });
    writeFileSync(path, bytes);
    return path;
  };
  const files = {
    photo: put('photo.JPEG', photo),
    scan: put('scan.png', makePng({ width: 400, height: 300 })),
    still: put('still.webp', corpusFile('webp/pil__hopper.webp')),
    movingPng: put('moving.png', makePng({ width: 8, height: 8, extra: [acTL()] })),
    notes: put('notes.txt', Buffer.from('notes\n')),
    shotA: put('a/shot.png', shot),
    shotB: put('b/shot.png', shot),
    trip: put('trip.zip', zipArchive([
      { name: 'trip/', external: 0x10 },
      { name: 'trip/day 1/beach.jpg', data: photo, method: 8 },
      { name: '旅行/海边.png', data: shot, method: 8 }, // UTF-8 flag
      { name: Buffer.concat([Buffer.from('gbk/'), gbkPhoto, Buffer.from('.png')]), data: shot },
      { name: Buffer.from('无标志/图.png'), data: shot }, // UTF-8 bytes, no flag
      { name: '__MACOSX/trip/day 1/._beach.jpg', data: Buffer.from('resource fork') },
      { name: '.DS_Store', data: Buffer.from('finder') },
      { name: 'trip/Thumbs.db', data: Buffer.from('thumbs') },
      { name: 'trip/.cache/beach.jpg', data: photo },
      { name: 'readme.txt', data: Buffer.from('read me\n') },
    ])),
    batch: put('batch.zip', zipArchive([
      { name: 'trip/day 1/beach.jpg', data: photo, method: 8 },
      { name: 'shot.png', data: shot },
    ])),
  };
  return { files, remove: disk.remove };
}
