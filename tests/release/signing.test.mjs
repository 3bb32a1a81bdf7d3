// The release's signing (scripts/sign-exe.sh) with a throwaway publisher:
// each form of key a publisher may hold, what osslsigncode reads back, and
// the refusals. The exe under Wine: tests/launcher/windows/signed.test.mjs.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { scratch } from '../support/files.mjs';
import {
  signExe, softToken, throwawayPublisher, timestampServer, verifySignature, withoutSignature,
} from '../support/signing.mjs';
import { exePath } from '../support/wine.mjs';

const unsigned = readFileSync(exePath);

test('each form of a publisher\'s key signs with SHA-256 and no time stamp, and the signature comes off to the exe as built', async (t) => {
  const publisher = throwawayPublisher(t);
  const out = scratch('signed', t);
  const forms = [
    ['a PEM key and its certificate', { SIGN_KEY: publisher.key, SIGN_CERT: publisher.cert }],
    ['a PEM key under a password', { SIGN_KEY: publisher.encryptedKey, SIGN_CERT: publisher.cert, SIGN_PASSWORD: publisher.password }],
    ['a PKCS#12 file under a password', { SIGN_PKCS12: publisher.pkcs12, SIGN_PASSWORD: publisher.password }],
    ['a key on a PKCS#11 token, under its PIN', softToken(t, publisher)],
  ];
  const signatures = [];
  for (const [name, variables] of forms) {
    await t.test(name, async () => {
      const signed = join(out.dir, `${signatures.length}.exe`);
      const { status, stderr } = await signExe(exePath, signed, variables);
      assert.equal(status, 0, stderr);
      const { ok, text } = verifySignature(signed, publisher.cert);
      assert.ok(ok, text);
      assert.match(text, /^Message digest algorithm {2}: SHA256$/m);
      assert.match(text, /Subject: \/CN=Cadrix test publisher$/m);
      assert.match(text, /Text description: 栎盏$/m);
      assert.match(text, /^Timestamp is not available$/m, 'no time-stamp server was named, so none was asked');
      assert.ok(withoutSignature(signed).equals(unsigned), 'without its signature, the exe as built');
      signatures.push(readFileSync(signed));
    });
  }
  // The signing time is the commit's, so one key signs one commit the same,
  // wherever the key is kept.
  await t.test('the same key in every form signs to the same bytes', () => {
    assert.equal(signatures.length, forms.length);
    for (const signature of signatures) assert.ok(signature.equals(signatures[0]));
  });
});

test('a key that cannot sign leaves no signed exe and says why', async (t) => {
  const publisher = throwawayPublisher(t);
  const other = throwawayPublisher(t, 'Someone else');
  const out = scratch('refused', t);
  const text = out.put('not-an-exe.exe', 'MZ but nothing after it');
  // An exe whose length is no multiple of 8 is padded before its signature,
  // and would not come back byte for byte.
  const unaligned = out.put('unaligned.exe', Buffer.concat([unsigned, Buffer.from([0, 0, 0])]));
  const cases = [
    ['the wrong password', exePath, { SIGN_PKCS12: publisher.pkcs12, SIGN_PASSWORD: 'wrong' }, /could not sign/],
    ['a token\'s wrong PIN', exePath, { ...softToken(t, publisher), SIGN_PASSWORD: '0000' }, /could not sign/],
    ['no password for a key that needs one', exePath, { SIGN_KEY: publisher.encryptedKey, SIGN_CERT: publisher.cert }, /could not sign/],
    ['a key without its certificate', exePath, { SIGN_KEY: publisher.key }, /SIGN_KEY and SIGN_CERT go together/],
    ['another publisher\'s certificate', exePath, { SIGN_KEY: publisher.key, SIGN_CERT: other.cert }, /could not sign/],
    ['both forms at once', exePath, { SIGN_PKCS12: publisher.pkcs12, SIGN_KEY: publisher.key, SIGN_CERT: publisher.cert },
      /not both/],
    ['a file that is no exe', text, { SIGN_KEY: publisher.key, SIGN_CERT: publisher.cert }, /could not sign/],
    ['an exe that needs padding', unaligned, { SIGN_KEY: publisher.key, SIGN_CERT: publisher.cert }, /without its signature is not/],
  ];
  for (const [name, input, variables, said] of cases) {
    await t.test(name, async () => {
      const signed = join(out.dir, 'signed.exe');
      const { status, stderr } = await signExe(input, signed, variables);
      assert.notEqual(status, 0);
      assert.match(stderr, /^sign: /);
      assert.match(stderr, said);
      assert.equal(existsSync(signed), false);
    });
  }
});

test('a named time-stamp server is asked for an RFC 3161 stamp, which the signature carries; its refusal fails the signing', async (t) => {
  const publisher = throwawayPublisher(t);
  const out = scratch('stamped', t);
  const cases = [
    ['a server that stamps', false],
    ['a server that refuses', true],
  ];
  for (const [label, refuse] of cases) {
    await t.test(label, async (t) => {
      const server = await timestampServer(t, { refuse });
      const signed = join(out.dir, 'signed.exe');
      const { status, stderr } = await signExe(exePath, signed, {
        SIGN_KEY: publisher.key, SIGN_CERT: publisher.cert, SIGN_TIMESTAMP: server.url,
      });
      assert.ok(server.asked.length > 0, 'the server was asked');
      assert.deepEqual(server.asked[0], { method: 'POST', type: 'application/timestamp-query' });
      if (refuse) {
        assert.notEqual(status, 0);
        assert.match(stderr, /^sign: osslsigncode could not sign/);
        assert.equal(existsSync(signed), false);
        return;
      }
      assert.equal(status, 0, stderr);
      const { ok, text } = verifySignature(signed, publisher.cert, server.cert);
      assert.ok(ok, text);
      assert.match(text, /^Timestamp Server Signature verification: ok$/m);
      assert.ok(withoutSignature(signed).equals(unsigned), 'without its signature, the exe as built');
    });
  }
});
