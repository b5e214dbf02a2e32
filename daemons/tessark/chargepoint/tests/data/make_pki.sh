#!/bin/sh
# A test PKI made with the openssl command:  make_pki.sh <dir>
#   csms_root (installed CSMS root), csms_sub (a CA signed by it), csms_other (self-signed),
#   csms_179 / csms_180 (self-signed CAs with that many days), v2g_root, v2g_root2, mo_root,
#   v2g_chain (leaf + sub CA under v2g_root), leaf_179 / leaf_180 / leaf_181 (signed by
#   csms_root), expired (signed by csms_root, ended yesterday; written by python3-cryptography
#   because the openssl command refuses a past end).
set -e
d=$1
mkdir -p "$d"
cd "$d"
ca() { # name days [issuer]
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$1.key" -subj "/CN=$1" \
    -out "$1.csr" 2>/dev/null
  printf 'basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\nsubjectKeyIdentifier=hash\n' > ca.ext
  if [ -n "$3" ]; then
    openssl x509 -req -in "$1.csr" -CA "$3.pem" -CAkey "$3.key" -CAcreateserial -days "$2" -extfile ca.ext \
      -out "$1.pem" 2>/dev/null
  else
    openssl x509 -req -in "$1.csr" -signkey "$1.key" -days "$2" -extfile ca.ext -out "$1.pem" 2>/dev/null
  fi
}
leaf() { # name days issuer
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$1.key" -subj "/CN=$1" \
    -out "$1.csr" 2>/dev/null
  openssl x509 -req -in "$1.csr" -CA "$3.pem" -CAkey "$3.key" -CAcreateserial -days "$2" -out "$1.pem" 2>/dev/null
}
ca csms_root 3650
ca csms_sub 1000 csms_root
ca csms_other 1000
ca csms_179 179
ca csms_180 180
ca v2g_root 3650
ca v2g_root2 3650
ca mo_root 3650
ca v2g_sub 2000 v2g_root
leaf v2g_leaf 700 v2g_sub
cat v2g_leaf.pem v2g_sub.pem > v2g_chain.pem
leaf leaf_179 179 csms_root
leaf leaf_180 180 csms_root
leaf leaf_181 181 csms_root
python3 - <<'PY'
import datetime
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
ca = x509.load_pem_x509_certificate(open("csms_root.pem", "rb").read())
ca_key = serialization.load_pem_private_key(open("csms_root.key", "rb").read(), None)
key = ec.generate_private_key(ec.SECP256R1())
now = datetime.datetime.now(datetime.timezone.utc)
cert = (x509.CertificateBuilder().subject_name(x509.Name([x509.NameAttribute(x509.NameOID.COMMON_NAME, "expired")]))
        .issuer_name(ca.subject).public_key(key.public_key()).serial_number(x509.random_serial_number())
        .not_valid_before(now - datetime.timedelta(days=30)).not_valid_after(now - datetime.timedelta(days=1))
        .sign(ca_key, hashes.SHA256()))
open("expired.pem", "wb").write(cert.public_bytes(serialization.Encoding.PEM))
PY
echo ok
