#!/usr/bin/python3
"""A key store for the lockbin specs.

Serves HTTP on a free loopback port and prints "port <n>"; then obeys one
command per line on stdin, answering each with one line:

    count PATH            requests received on PATH so far ("get_campaign_key", ...)
    last PATH             the last request body on PATH (JSON, one line)
    version CAMPAIGN N    key version that new ciphered contents of CAMPAIGN use
    fault NAME            play a fault on every later request ("none" ends it)
    make JSON             an "@" content built from {"campaign", "version",
                          "content" (hex), "left", "right" (padding amounts),
                          "paddingInfo" (plain text instead of the amounts),
                          "ivSize", "algorithm", "tamper" (flip a byte)}
    quit

Key requests must be signed (SHA-256, PKCS#1 v1.5) with the node's private key,
else 403. Campaign keys are random, one per campaign and version, and reach the
node sealed as OpenSSL's envelope opens them: the key under a random AES-256-CBC
key, that key under the node's RSA key with PKCS#1 v1.5. Cipher requests are
envelopes sealed for this key store.
"""

import argparse
import base64
import json
import os
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes, padding, serialization
from cryptography.hazmat.primitives.asymmetric import padding as rsa_padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

KEY_PATH = "/corvane/apps/keystore/get_campaign_key"
CIPHER_PATH = "/corvane/apps/keystore/cipher_content"

# Faults played on every request while set:
#   forbidden    403 on every request
#   error        500 on every request
#   notjson      a body that is not JSON
#   noencrypted  a cipher reply without "encrypted"
#   wrongkey     another random campaign key sealed for the node, one that
#                opens none of the contents made so far for that key
#   shortkey     a 16-byte campaign key
#   badiv        an 8-byte envelope vector
#   badek        a sealed key of random bytes
FAULTS = {"none", "forbidden", "error", "notjson", "noencrypted", "wrongkey", "shortkey", "badiv", "badek"}


def b64(data):
    return base64.b64encode(data).decode()


def aes_encrypt(key, iv, plain):
    padder = padding.PKCS7(128).padder()
    padded = padder.update(plain) + padder.finalize()
    encryptor = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
    return encryptor.update(padded) + encryptor.finalize()


def aes_decrypt(key, iv, data):
    decryptor = Cipher(algorithms.AES(key), modes.CBC(iv)).decryptor()
    padded = decryptor.update(data) + decryptor.finalize()
    unpadder = padding.PKCS7(128).unpadder()
    return unpadder.update(padded) + unpadder.finalize()


def opens(key, iv, data):
    """Whether data deciphers under key: a wrong key or a flipped byte passes
    the padding check by chance about once in 256 tries."""
    try:
        aes_decrypt(key, iv, data)
        return True
    except ValueError:
        return False


class KeyStore:
    def __init__(self, private_key_path, node_public_key_path):
        with open(private_key_path, "rb") as f:
            self.private_key = serialization.load_pem_private_key(f.read(), password=None)
        with open(node_public_key_path, "rb") as f:
            self.node_key = serialization.load_pem_public_key(f.read())
        self.lock = threading.Lock()
        self.keys = {}
        self.made = {}  # (campaign, version) -> [(iv, ciphered paddingInfo)]
        self.versions = {}
        self.counts = {}
        self.last = {}
        self.fault = "none"

    def campaign_key(self, campaign, version):
        return self.keys.setdefault((campaign, version), os.urandom(32))

    def wrong_key(self, campaign, version):
        made = self.made.get((campaign, version), [])
        while True:
            key = os.urandom(32)
            if not any(opens(key, iv, data) for iv, data in made):
                return key

    def seal_for_node(self, campaign, version):
        key = self.campaign_key(campaign, version)
        if self.fault == "wrongkey":
            key = self.wrong_key(campaign, version)
        elif self.fault == "shortkey":
            key = key[:16]
        session_key, iv = os.urandom(32), os.urandom(16)
        sealed = self.node_key.encrypt(session_key, rsa_padding.PKCS1v15())
        if self.fault == "badek":
            sealed = os.urandom(len(sealed))
        if self.fault == "badiv":
            iv = iv[:8]
        return {"iv": b64(iv), "ek": b64(sealed), "data": b64(aes_encrypt(session_key, iv.ljust(16, b"\0"), key))}

    def make(self, spec):
        """An "@" content; random paddings unless the amounts are given."""
        campaign = spec.get("campaign", "sales")
        version = spec.get("version", self.versions.get(campaign, 1))
        key = self.campaign_key(campaign, version)
        content = bytes.fromhex(spec.get("content", ""))
        left = spec.get("left", os.urandom(1)[0] % 17)
        right = spec.get("right", os.urandom(1)[0] % 17)
        iv = os.urandom(spec.get("ivSize", 16))
        aes_iv = iv.ljust(16, b"\0")[:16]
        padding_info = spec.get("paddingInfo", json.dumps({"leftPadding": left, "rightPadding": right}))
        encrypted = aes_encrypt(key, aes_iv, os.urandom(left) + content + os.urandom(right))
        if spec.get("tamper"):
            flips = (encrypted[:-1] + bytes([encrypted[-1] ^ x]) for x in range(1, 256))
            encrypted = next(e for e in flips if not opens(key, aes_iv, e))
        ciphered_padding = aes_encrypt(key, aes_iv, padding_info.encode())
        self.made.setdefault((campaign, version), []).append((aes_iv, ciphered_padding))
        fields = {
            "algorithm": spec.get("algorithm", "aes256"),
            "keyVersion": version,
            "initVector": b64(iv),
            "paddingInfo": b64(ciphered_padding),
            "encrypted": b64(encrypted),
        }
        return "@" + json.dumps(fields)

    def answer(self, path, body):
        """(status, reply body) for one request."""
        name = path.rsplit("/", 1)[-1]
        with self.lock:
            self.counts[name] = self.counts.get(name, 0) + 1
            self.last[name] = body.decode(errors="replace")
            if self.fault == "forbidden":
                return 403, "access denied"
            if self.fault == "error":
                return 500, "internal failure"
            if self.fault == "notjson":
                return 200, "<html>not json</html>"
            request = json.loads(body)
            if path == KEY_PATH:
                return self.key_reply(request)
            if path == CIPHER_PATH:
                return self.cipher_reply(request)
            return 404, "no such path"

    def key_reply(self, request):
        signed = request["request"].encode()
        try:
            self.node_key.verify(base64.b64decode(request["signature"]), signed,
                                 rsa_padding.PKCS1v15(), hashes.SHA256())
        except InvalidSignature:
            return 403, "signature check failed"
        fields = json.loads(signed)
        return 200, json.dumps(self.seal_for_node(fields["campaign"], fields["version"]))

    def cipher_reply(self, request):
        session_key = self.private_key.decrypt(base64.b64decode(request["ek"]), rsa_padding.PKCS1v15())
        content = aes_decrypt(session_key, base64.b64decode(request["iv"]),
                              base64.b64decode(request["cipheredContent"]))
        if self.fault == "noencrypted":
            return 200, json.dumps({"result": "OK"})
        return 200, json.dumps({"encrypted": self.make({"campaign": request["campaign"], "content": content.hex()})})

    def command(self, line):
        word, _, rest = line.partition(" ")
        with self.lock:
            if word == "count":
                return str(self.counts.get(rest, 0))
            if word == "last":  # on one line: the bodies are indented JSON
                return json.dumps(json.loads(self.last.get(rest, "null")))
            if word == "version":
                campaign, version = rest.split(" ")
                self.versions[campaign] = int(version)
                return "ok"
            if word == "fault" and rest in FAULTS:
                self.fault = rest
                return "ok"
            if word == "make":
                return self.make(json.loads(rest))
        return "unknown command: " + line


def main():
    # --help prints the docstring; anything but the two key files gets the
    # usage on stderr with exit 2.
    parser = argparse.ArgumentParser(prog="python3 bindings/lockbin/test/keystore_peer.py", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("keystore_private_pem", metavar="KEYSTORE_PRIVATE_PEM", help="this key store's private key")
    parser.add_argument("node_public_pem", metavar="NODE_PUBLIC_PEM", help="the node's public key")
    arguments = parser.parse_args()
    store = KeyStore(arguments.keystore_private_pem, arguments.node_public_pem)

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"  # answers "Expect: 100-continue" at once

        def do_POST(self):
            body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
            try:
                status, reply = store.answer(self.path, body)
            except Exception as error:  # a request the store cannot read
                status, reply = 400, "bad request: %s" % error
            data = reply.encode()
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def log_message(self, *args):
            pass

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("port %d" % server.server_address[1], flush=True)
    for line in sys.stdin:
        line = line.rstrip("\n")
        if line == "quit":
            break
        print(store.command(line), flush=True)
    server.shutdown()


if __name__ == "__main__":
    main()
