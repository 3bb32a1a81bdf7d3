#!/bin/bash
# Signs the exe with Authenticode (SHA-256) through osslsigncode, with the
# publisher's key from the environment, never from the repository:
#   SIGN_KEY and SIGN_CERT   a PEM key and its certificate chain, or
#   SIGN_PKCS12              a PKCS#12 file holding both, or
#   SIGN_PKCS11_MODULE       a token's PKCS#11 module, SIGN_KEY then naming the
#                            key on it (a pkcs11: URI) and SIGN_CERT the chain;
#   SIGN_PASSWORD            the key's, the file's or the token's password, if any;
#   SIGN_TIMESTAMP           an RFC 3161 time-stamp server, asked only when named.
# Without a time-stamp server the signing time is SOURCE_DATE_EPOCH (else the
# commit's), so one key signs one commit's exe to the same bytes. The result
# must give the unsigned exe back, byte for byte, once its signature is removed.
# Usage: scripts/sign-exe.sh UNSIGNED.exe SIGNED.exe
set -euo pipefail
[[ $# == 2 ]] || { echo "usage: scripts/sign-exe.sh UNSIGNED.exe SIGNED.exe" >&2; exit 2; }
unsigned=$1 signed=$2
stop() { echo "sign: $*" >&2; rm -f "$signed"; exit 1; }

if [[ -n ${SIGN_PKCS12:-} ]]; then
  [[ -z ${SIGN_KEY:-}${SIGN_CERT:-}${SIGN_PKCS11_MODULE:-} ]] || stop "give SIGN_PKCS12, or SIGN_KEY with SIGN_CERT, not both"
  credentials=(-pkcs12 "$SIGN_PKCS12")
elif [[ -n ${SIGN_KEY:-} && -n ${SIGN_CERT:-} ]]; then
  credentials=(-key "$SIGN_KEY" -certs "$SIGN_CERT")
  # Through OpenSSL's PKCS#11 engine (libengine-pkcs11-openssl).
  [[ -z ${SIGN_PKCS11_MODULE:-} ]] || credentials=(-pkcs11module "$SIGN_PKCS11_MODULE" "${credentials[@]}")
else
  stop "SIGN_KEY and SIGN_CERT go together"
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/cadrix-sign.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The password in an owner-only file, so that no process list shows it
# (osslsigncode reads no pipe).
password=()
if [[ -n ${SIGN_PASSWORD:-} ]]; then
  (umask 077 && printf '%s' "$SIGN_PASSWORD" >"$work/password")
  password=(-readpass "$work/password")
fi
if [[ -n ${SIGN_TIMESTAMP:-} ]]; then
  when=(-ts "$SIGN_TIMESTAMP")
else
  when=(-time "${SOURCE_DATE_EPOCH:-$(git -C "$(dirname "$0")" log -1 --format=%ct 2>/dev/null || echo 0)}")
fi

# A key under a password that was not given is asked for at the terminal;
# with none, osslsigncode would wait on standard input for ever.
input=/dev/stdin
[[ -t 0 ]] || input=/dev/null
rm -f "$signed"
if ! said=$(osslsigncode sign "${credentials[@]}" "${password[@]}" -h sha256 -n "栎盏" "${when[@]}" \
    -in "$unsigned" -out "$signed" 2>&1 <"$input"); then
  stop "osslsigncode could not sign $unsigned: $(grep -v '^$' <<<"$said" | tail -n 3 | tr '\n' ' ')"
fi
back=$work/unsigned.exe
osslsigncode remove-signature -in "$signed" -out "$back" >/dev/null 2>&1 || stop "osslsigncode cannot read back its own signature"
# osslsigncode pads an exe to 8 bytes before the signature; ours must need none.
cmp -s "$back" "$unsigned" || stop "$signed without its signature is not $unsigned"
echo "sign: $signed signed with $(osslsigncode verify -in "$signed" 2>/dev/null | sed -n 's/^\s*Subject: //p' | head -n 1)"
