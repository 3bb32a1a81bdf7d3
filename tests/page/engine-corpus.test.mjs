// Every image of the corpus through inspect: each is accepted or refused as
// its structure and the intake's rules say. CADRIX_CORPUS names another
// folder to go through (tests/corpus/README.md).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { engineSession, inspectIn, pngDataSize, outcomeOf } from '../support/page-engine.mjs';
import { readStructure } from '../support/structure.mjs';
import { corpusFiles } from '../support/corpus.mjs';

const images = corpusFiles().filter((entry) => entry.kind === 'image');

// Files whose data is damaged past their structure: the rules hand them to the
// decoder, which may show what it can or refuse them (an error without a key).
const damaged = ({ relative, note }) => /-damaged\//.test(relative) || /CORRUPT/.test(note);

// Sound files in codings that the browser's decoder may not implement: a
// refusal there is the decoder's, so an error without a key is as right as
// acceptance.
function decoderMayRefuse({ note }, structure) {
  const frame = structure.size?.frame;
  return (frame && frame.precision !== 8) || /does not decode/.test(note);
}

/** The outcomes the rules allow for a file, from its bytes alone. */
function allowed(entry, structure) {
  if (!structure.type) return ['format'];
  if (structure.animatedWebp || structure.animatedPng) return ['animation'];
  const size = structure.size;
  if (size && size.width * size.height > 64000000) return ['size'];
  if (damaged(entry) || decoderMayRefuse(entry, structure)) return ['accepted', 'keyless error'];
  return ['accepted'];
}

const session = engineSession();

test('the corpus images, each as the rules decide', async () => {
  assert.ok(images.length > 0, 'no images in the corpus folder');
  const wrong = [];
  for (const entry of images) {
    const structure = readStructure(entry.path);
    const seen = await inspectIn(session.page, structure.bytes);
    const outcome = outcomeOf(seen);
    const expected = allowed(entry, structure);
    const problems = [];
    if (!expected.includes(outcome)) problems.push(`${outcome} (${seen.error ?? 'accepted'}), expected ${expected.join(' or ')}`);
    if (seen.result) {
      const { w, h, type, thumb } = seen.result;
      if (type !== structure.type) problems.push(`type ${type}, sniffed ${structure.type}`);
      const size = structure.size;
      // EXIF orientations 5 to 8 turn the image a quarter, so the sides swap.
      if (size && !damaged(entry) && !(w === size.width && h === size.height) && !(w === size.height && h === size.width)) {
        problems.push(`decoded ${w} × ${h}, header ${size.width} × ${size.height}`);
      }
      if (Math.max(...pngDataSize(thumb)) !== 96) problems.push(`thumbnail ${pngDataSize(thumb).join(' × ')}`);
    }
    if (!seen.resources.bitmaps.every((bitmap) => bitmap.closed)) problems.push('a bitmap left open');
    if (!seen.resources.canvasWidths.every((width) => width === 0)) problems.push('a canvas kept');
    if (problems.length) wrong.push(`${entry.relative}: ${problems.join('; ')}`);
  }
  assert.deepEqual(wrong, []);
});
