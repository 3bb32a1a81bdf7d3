// Disks other than the machine's own, as a user plugs them in: FAT and exFAT
// images made with mkfs.fat and mkfs.exfat and mounted through Debian's FUSE
// drivers (fusefat, exfat-fuse), which show what such a stick shows: no
// rename-without-replace, no hard links, and for exFAT one owner and mode
// 0777 for every entry. Mounting takes root, as CI runs.
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { scratch } from './files.mjs';
import { waitFor } from './screen.mjs';

const has = (command) => spawnSync('sh', ['-c', `command -v ${command}`]).status === 0;
const mounted = (path) => readFileSync('/proc/self/mountinfo', 'utf8').split('\n')
  .some((line) => line.split(' ')[4] === path);

/** Why disks cannot be mounted here, or false when they can. */
export const cannotMount = process.getuid() !== 0 ? 'only root mounts disk images'
  : !has('fusefat') || !has('mount.exfat-fuse') || !has('mkfs.fat') || !has('mkfs.exfat')
    ? 'fusefat, exfat-fuse, dosfstools or exfatprogs is missing (scripts/setup.sh test)'
    : spawnSync('losetup', ['-f']).status !== 0 ? 'no loop device for exFAT\'s driver' : false;


/**
 * A fresh disk of `kind`, 64 MiB or `size` MiB, mounted for the test, unmounted after it.
 * Gives its mount point and the driver's process id (SIGSTOP makes it a
 * disk that stops answering; the test's end starts it again).
 */
export async function mountDisk(t, kind, { readOnly = false, size = 64 } = {}) {
  const { dir, remove } = scratch(`disk-${kind}`);
  const image = join(dir, 'disk.img');
  const mountPoint = join(dir, 'mount');
  mkdirSync(mountPoint);
  const make = kind === 'exFAT' ? ['mkfs.exfat', [image]]
    : ['mkfs.fat', ['-C', '-F', kind.slice(3), image, String(size * 1024)]];
  if (kind === 'exFAT') spawnSync('truncate', ['-s', `${size}M`, image]);
  const made = spawnSync(...make, { encoding: 'utf8' });
  if (made.status !== 0) throw new Error(`${make[0]}: ${made.stderr}`);
  let device = null;
  let driver;
  if (kind === 'exFAT') {
    // As root the driver takes only a block device.
    device = spawnSync('losetup', ['-f', '--show', image], { encoding: 'utf8' }).stdout.trim();
    driver = spawn('mount.exfat-fuse', ['-d', ...(readOnly ? ['-o', 'ro'] : []), device, mountPoint],
      { stdio: 'ignore' });
  } else {
    driver = spawn('fusefat', ['-f', '-o', readOnly ? 'ro' : 'rw+', image, mountPoint], { stdio: 'ignore' });
  }
  t.after(() => {
    try { process.kill(driver.pid, 'SIGCONT'); } catch { /* ended */ }
    if (spawnSync('umount', [mountPoint]).status !== 0) spawnSync('umount', ['-l', mountPoint]);
    driver.kill();
    if (device) spawnSync('losetup', ['-d', device]);
    remove();
  });
  await waitFor(`the ${kind} disk to be mounted`, () => mounted(mountPoint));
  return { mountPoint, driver: driver.pid };
}

