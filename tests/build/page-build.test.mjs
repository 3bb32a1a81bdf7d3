// The page build refuses what would break the embedded document, and puts
// the licence text into the pre as text, not markup.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { buildDocument, escapeHtml } from '../../page/build.mjs';

const markup = '<!doctype html>\n<!-- @style -->\n<pre><!-- @licences --></pre>\n<!-- @scripts -->\n';
const parts = (changes = {}) => ({
  markup,
  style: 'body{margin:0}',
  licences: 'MIT',
  scripts: [{ name: 'one.js', source: 'var a = 1;' }, { name: 'two.js', source: 'var b = 2;' }],
  ...changes,
});

test('joins style, licences and scripts in order at their markers', () => {
  assert.equal(buildDocument(parts()), '<!doctype html>\n<style>\nbody{margin:0}</style>\n<pre>MIT</pre>\n'
    + '<script>\nvar a = 1;\n</script>\n<script>\nvar b = 2;\n</script>\n');
});

test('a script holding </script in any letter case stops the build, naming the script', async (t) => {
  for (const source of ['x = "</script>";', 'x = "</SCRIPT";', 'x = "</ScRiPt >";']) {
    await t.test(source, () => {
      assert.throws(() => buildDocument(parts({ scripts: [{ name: 'bad.js', source }] })), /bad\.js.*<\/script/);
    });
  }
});

test('a script holding <!-- stops the build: with a later <script the parser would run past its end', () => {
  const source = 'var s = "<!--<script>";';
  assert.throws(() => buildDocument(parts({ scripts: [{ name: 'comment.js', source }] })), /comment\.js.*<!--/);
});

test('a NUL anywhere in the document stops the build', async (t) => {
  for (const changes of [
    { licences: 'a\0b' },
    { style: 'a{}\0' },
    { markup: `${markup}\0` },
    { scripts: [{ name: 'nul.js', source: 'var s = "\0";' }] },
  ]) {
    await t.test(`in the ${Object.keys(changes)[0]}`, () => assert.throws(() => buildDocument(parts(changes)), /NUL/));
  }
});

test('the style sheet may not close its element', () => {
  assert.throws(() => buildDocument(parts({ style: 'a{background:url("x</style>")}' })), /style sheet/);
});

test('each marker must stand exactly once', async (t) => {
  for (const [name, broken] of [['none', markup.replace('<!-- @scripts -->', '')], ['twice', `${markup}<!-- @style -->`]]) {
    await t.test(name, () => assert.throws(() => buildDocument(parts({ markup: broken })), /exactly once/));
  }
});

test('the licence text is HTML-escaped into the pre', () => {
  const licences = 'Copyright <a@b.c> & "friends" </pre><script>alert(1)</script>';
  const html = buildDocument(parts({ licences }));
  assert.ok(html.includes('<pre>Copyright &lt;a@b.c&gt; &amp; "friends" &lt;/pre&gt;&lt;script&gt;alert(1)&lt;/script&gt;</pre>'));
  assert.equal(escapeHtml('a & b < c > d'), 'a &amp; b &lt; c &gt; d');
});
