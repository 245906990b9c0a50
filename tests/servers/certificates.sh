#!/usr/bin/env bash
# Makes the certificates the TLS tests connect against, fresh for each run, in DIR:
#   ca.pem / ca.key               the test CA (hand it to a client as its trusted CA file)
#   server.pem / server.key       signed by the CA, for 127.0.0.1 and localhost
#   otherhost.pem / otherhost.key signed by the CA, for another host (other.invalid) only
#   selfsigned.pem / selfsigned.key  signed by itself, for 127.0.0.1 and localhost ("CN=evil-mitm")
# Prints TIRVASSO_TEST_TLS_DIR=DIR for eval. Keys are readable by their owner only.
set -euo pipefail
dir=${1:?usage: certificates.sh DIR}
mkdir -p "$dir"
chmod 700 "$dir"
cd "$dir"
rm -f ./*.pem ./*.key ./*.csr ./*.ext ./*.srl

# leaf NAME CN SAN: a key and a certificate signed by the CA.
leaf() {
  local name=$1 cn=$2 san=$3
  openssl req -new -newkey rsa:2048 -nodes -keyout "$name.key" -subj "/CN=$cn" -out "$name.csr" 2>/dev/null
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n' \
    "$san" >"$name.ext"
  openssl x509 -req -in "$name.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -sha256 \
    -extfile "$name.ext" -out "$name.pem" 2>/dev/null
  rm -f "$name.csr" "$name.ext"
}

openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -subj "/CN=Tirvasso test CA" -days 2 -sha256 \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign -out ca.pem 2>/dev/null
leaf server 127.0.0.1 "IP:127.0.0.1,DNS:localhost"
leaf otherhost other.invalid "DNS:other.invalid"
openssl req -x509 -newkey rsa:2048 -nodes -keyout selfsigned.key -subj "/CN=evil-mitm" -days 2 -sha256 \
  -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" -out selfsigned.pem 2>/dev/null
rm -f ca.srl
chmod 600 ./*.key
echo "export TIRVASSO_TEST_TLS_DIR=$(printf '%q' "$dir")"
