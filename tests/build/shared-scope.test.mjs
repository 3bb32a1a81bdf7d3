// The page's scripts share one global scope: the build refuses a name that
// would stand for two things in it, and names it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { appendFileSync, cpSync, symlinkSync } from 'node:fs';
import { join } from 'node:path';
import { refuseSharedNames } from '../../page/shared-scope.mjs';
import { scratch } from '../support/files.mjs';
import { root } from '../support/paths.mjs';

const script = (name, source, globals) => ({ name, source, globals });
const library = script('lib.js', '!function(){ this.Lib = 1 }();', ['Lib']);
const browser = new Set(['Blob', 'URL', 'document', 'createImageBitmap', 'status']);

test('refuses a name declared twice, one an earlier script reads as a global, or one of the browser\'s a later script reads, naming each place', async (t) => {
  const cases = [
    // scripts in order → what the message must name
    [[script('one.js', 'function draw() {}'), script('two.js', '\nfunction draw() {}')],
      /draw is declared more than once \(one\.js:1, two\.js:2\)/],
    [[script('one.js', 'const size = 1;'), script('two.js', 'var size;')], /size .*one\.js:1, two\.js:1/],
    [[script('one.js', 'function f() {}\nfunction f() {}')], /f is declared more than once \(one\.js:1, one\.js:2\)/],
    [[library, script('one.js', 'class Lib {}')], /Lib is declared more than once \(lib\.js, one\.js:1\)/],
    [[script('one.js', 'const d = () => createImageBitmap();'), script('two.js', 'function createImageBitmap() {}')],
      /createImageBitmap \(two\.js:1\) is a global one\.js reads/],
    [[script('one.js', 'document.title = "x";'), script('two.js', 'let x;\nconst document = null;')],
      /document \(two\.js:2\) is a global one\.js reads/],
    // an earlier script may not reach into a later one
    [[script('one.js', 'const go = () => later();'), script('two.js', 'function later() {}')], /later .*one\.js reads/],
    // nor hide a name of the browser's from a later one, also when it reads the name itself
    [[script('one.js', 'class Blob {}'), script('two.js', 'new Blob([]);')], /Blob \(one\.js:1\) hides the browser's, which two\.js reads/],
    [[script('one.js', 'const URL = 1;\nURL;'), script('two.js', 'URL.createObjectURL();')], /URL \(one\.js:1\) hides/],
  ];
  for (const [scripts, message] of cases) {
    await t.test(scripts.map(({ source }) => source).join(' | '), () => {
      assert.throws(() => refuseSharedNames(scripts, browser), message, scripts.map(({ source }) => source).join(' | '));
    });
  }
});

test('takes a later script\'s use of an earlier one\'s names, names inside functions and blocks and a browser\'s name only its own script reads; tells every fault at once', () => {
  refuseSharedNames([
    library,
    script('one.js', 'const size = 1;\nfunction draw() { return new Lib(size); }\nconst status = 2;\nstatus;'),
    script('two.js', 'function go() { const size = 2; let draw; { const Lib = 3; } return draw ?? size; }\ngo(draw, size);'),
  ], browser);
  assert.throws(() => refuseSharedNames([script('one.js', 'var a; var a; const b = () => c;'), script('two.js', 'let c;')]),
    (error) => /\ba is declared/.test(error.message) && /\bc \(two\.js:1\)/.test(error.message));
  assert.throws(() => refuseSharedNames([script('bad.js', 'function (')]), /bad\.js does not parse/);
});

test('the build of the page stops with the name and its places when a script plants one', async (t) => {
  const cases = [
    // the script and what is added at its end → what the build says
    ['controller.js', 'function draw() {}', /draw is declared more than once \(engine\.js:\d+, controller\.js:\d+\)/],
    ['controller.js', 'const createImageBitmap = null;', /createImageBitmap \(controller\.js:\d+\) is a global engine\.js reads/],
    ['controller.js', 'function JSZip() {}', /JSZip is declared more than once \(jszip\.min\.js, controller\.js:\d+\)/],
    ['engine.js', 'class Blob {}', /Blob \(engine\.js:\d+\) hides the browser's, which controller\.js reads/],
  ];
  for (const [file, planted, message] of cases) {
    await t.test(planted, () => {
      const tree = scratch('planted', t);
      cpSync(join(root, 'page'), join(tree.dir, 'page'), { recursive: true });
      symlinkSync(join(root, 'node_modules'), join(tree.dir, 'node_modules'));
      appendFileSync(join(tree.dir, 'page', file), `\n${planted}\n`);
      const result = spawnSync(process.execPath, [join(tree.dir, 'page/build.mjs'), join(tree.dir, 'out.html')],
        { encoding: 'utf8' });
      assert.equal(result.status, 1, planted);
      assert.match(result.stderr, message);
    });
  }
});
