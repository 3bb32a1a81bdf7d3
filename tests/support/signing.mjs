// A publisher's signing as the release does it (scripts/sign-exe.sh), with a
// throwaway certificate made by openssl, and osslsigncode's readings of the
// result. Nothing here is a real key, and nothing is kept.
import { execFile, execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';

import { scratch } from './files.mjs';
import { root } from './paths.mjs';

const signScript = join(root, 'scripts/sign-exe.sh');

/**
 * A self-signed code-signing certificate for a day, in a scratch folder
 * removed after the test `t` (or by `remove`): `key` and `cert` (PEM),
 * `encryptedKey` (the same key under `password`) and `pkcs12` (both, under
 * `password`).
 */
export function throwawayPublisher(t, subject = 'Cadrix test publisher') {
  const folder = scratch('publisher', t);
  const at = (name) => join(folder.dir, name);
  const password = 'correct horse';
  const openssl = (...args) => execFileSync('openssl', args, { stdio: ['ignore', 'ignore', 'pipe'] });
  openssl('req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1', '-subj', `/CN=${subject}`,
    '-addext', 'extendedKeyUsage=codeSigning', '-keyout', at('key.pem'), '-out', at('cert.pem'));
  openssl('pkey', '-in', at('key.pem'), '-aes-256-cbc', '-passout', `pass:${password}`, '-out', at('encrypted-key.pem'));
  openssl('pkcs12', '-export', '-inkey', at('key.pem'), '-in', at('cert.pem'), '-passout', `pass:${password}`,
    '-out', at('id.p12'));
  return {
    subject, password, remove: folder.remove,
    key: at('key.pem'), cert: at('cert.pem'), encryptedKey: at('encrypted-key.pem'), pkcs12: at('id.p12'),
  };
}

/**
 * A SoftHSM2 token holding the publisher's key, as a certification
 * authority's hardware would, in a scratch folder removed after the test
 * `t`: the SIGN_* variables (and SoftHSM's own) that sign with it under
 * `pin`.
 */
export function softToken(t, publisher, pin = '1234') {
  const folder = scratch('token', t);
  const conf = join(folder.dir, 'softhsm2.conf');
  mkdirSync(join(folder.dir, 'tokens'));
  writeFileSync(conf, `directories.tokendir = ${join(folder.dir, 'tokens')}\nobjectstore.backend = file\nlog.level = ERROR\n`);
  const env = { ...process.env, SOFTHSM2_CONF: conf };
  const util = (...args) => execFileSync('softhsm2-util', args, { env, stdio: 'ignore' });
  util('--init-token', '--free', '--label', 'cadrix', '--pin', pin, '--so-pin', '87654321');
  // softhsm2-util imports PKCS#8, which openssl req writes.
  util('--import', publisher.key, '--token', 'cadrix', '--label', 'signing', '--id', '01', '--pin', pin);
  return {
    SOFTHSM2_CONF: conf,
    SIGN_PKCS11_MODULE: '/usr/lib/x86_64-linux-gnu/softhsm/libsofthsm2.so',
    SIGN_KEY: 'pkcs11:token=cadrix;object=signing;type=private',
    SIGN_CERT: publisher.cert,
    SIGN_PASSWORD: pin,
  };
}

/**
 * An RFC 3161 time-stamp server on 127.0.0.1, its stamps made by `openssl ts`
 * with a throwaway authority's certificate (`cert`), or with `refuse` an
 * answer of 503 to every query; stopped after the test `t`. `asked` gathers
 * each query's method and content type.
 */
export async function timestampServer(t, { refuse = false } = {}) {
  const folder = scratch('tsa', t);
  const at = (name) => join(folder.dir, name);
  writeFileSync(at('tsa.cnf'), `[ tsa ]\ndefault_tsa = here\n[ here ]\nserial = ${at('serial')}\n`
    + 'signer_digest = sha256\ndefault_policy = 1.2.3.4.1\ndigests = sha256, sha384, sha512\ness_cert_id_alg = sha256\n');
  writeFileSync(at('serial'), '01\n');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1', '-subj', '/CN=Cadrix test TSA',
    '-addext', 'extendedKeyUsage=critical,timeStamping', '-keyout', at('tsa.key'), '-out', at('tsa.pem')],
  { stdio: 'ignore' });
  const asked = [];
  const server = createServer((request, response) => {
    const chunks = [];
    request.on('data', (chunk) => chunks.push(chunk)).on('end', () => {
      asked.push({ method: request.method, type: request.headers['content-type'] });
      if (refuse) return response.writeHead(503).end();
      writeFileSync(at('query.tsq'), Buffer.concat(chunks));
      execFileSync('openssl', ['ts', '-reply', '-config', at('tsa.cnf'), '-queryfile', at('query.tsq'),
        '-inkey', at('tsa.key'), '-signer', at('tsa.pem'), '-out', at('reply.tsr')], { stdio: 'ignore' });
      return response.writeHead(200, { 'content-type': 'application/timestamp-reply' }).end(readFileSync(at('reply.tsr')));
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  t.after(() => server.close());
  return { url: `http://127.0.0.1:${server.address().port}/`, cert: at('tsa.pem'), asked };
}

/**
 * scripts/sign-exe.sh from `unsigned` to `signed` with these SIGN_*
 * variables and none of the caller's: resolves with {status, stdout, stderr}.
 * It runs beside this process, so a server of the test can answer it.
 */
export function signExe(unsigned, signed, variables) {
  const env = Object.fromEntries(Object.entries(process.env).filter(([name]) => !name.startsWith('SIGN_')));
  return new Promise((resolve) => {
    execFile(signScript, [unsigned, signed], { env: { ...env, ...variables }, encoding: 'utf8' }, (error, stdout, stderr) =>
      resolve({ status: error ? error.code : 0, stdout, stderr }));
  });
}

/** `osslsigncode verify` trusting `cert` alone (and `tsaCert` for a time-stamp): {ok, text}. */
export function verifySignature(exe, cert, tsaCert) {
  const result = spawnSync('osslsigncode', ['verify', '-CAfile', cert, ...(tsaCert ? ['-TSA-CAfile', tsaCert] : []), '-in', exe],
    { encoding: 'utf8' });
  return { ok: result.status === 0, text: result.stdout + result.stderr };
}

/** The exe with its signature removed, by osslsigncode, as bytes. */
export function withoutSignature(exe) {
  const folder = scratch('unsigned');
  try {
    const out = join(folder.dir, 'unsigned.exe');
    execFileSync('osslsigncode', ['remove-signature', '-in', exe, '-out', out], { stdio: 'ignore' });
    return readFileSync(out);
  } finally {
    folder.remove();
  }
}
