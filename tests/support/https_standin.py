"""An HTTPS stand-in on 127.0.0.1 for the services the tests cannot reach.

Usage: https_standin.py DIR

Makes a CA for this run (DIR/ca.pem) and a certificate for 127.0.0.1 and
localhost, listens on a port chosen by the system and writes DIR/ready.json:
{"port": N, "ca": "DIR/ca.pem"} once it accepts connections.

Answers come from DIR/routes.json, read again at every request, so a test can
change them while the stand-in runs:
  {"POST /api/me.php": [answer, answer, ...], "GET /feed": answer}
A list is served in order, its last answer repeating. An answer is an object:
  status (default 200), headers (object), and one of
  json (any value, sent as application/json), body (text), file (path, sent
  as bytes); delay_ms waits before answering (a stalled service); short_by
  announces the whole length but sends that many bytes less, then closes;
  no_length sends no Content-Length and closes after the body.
A route key may end with "*" to match any path with that prefix. A request
with no route gets 404 {"error": "no route"}.
Every request is appended to DIR/requests.jsonl as
{"method", "path", "query", "headers", "body"} before it is answered.
Runs until killed.
"""
import datetime
import ipaddress
import json
import os
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID

out_dir = sys.argv[1]
os.makedirs(out_dir, exist_ok=True)
lock = threading.Lock()
served = {}


def make_certs():
    now = datetime.datetime.now(datetime.timezone.utc)
    ca_key = ec.generate_private_key(ec.SECP256R1())
    ca_name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "Calvorin test CA")])
    ca = (x509.CertificateBuilder().subject_name(ca_name).issuer_name(ca_name)
          .public_key(ca_key.public_key()).serial_number(x509.random_serial_number())
          .not_valid_before(now - datetime.timedelta(days=1)).not_valid_after(now + datetime.timedelta(days=2))
          .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
          .add_extension(x509.KeyUsage(digital_signature=True, key_cert_sign=True, crl_sign=True,
                                       content_commitment=False, key_encipherment=False, data_encipherment=False,
                                       key_agreement=False, encipher_only=False, decipher_only=False), critical=True)
          .sign(ca_key, hashes.SHA256()))
    key = ec.generate_private_key(ec.SECP256R1())
    cert = (x509.CertificateBuilder()
            .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "127.0.0.1")]))
            .issuer_name(ca_name).public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(days=1)).not_valid_after(now + datetime.timedelta(days=2))
            .add_extension(x509.SubjectAlternativeName([x509.DNSName("localhost"),
                                                        x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]),
                           critical=False)
            .add_extension(x509.ExtendedKeyUsage([x509.oid.ExtendedKeyUsageOID.SERVER_AUTH]), critical=False)
            .sign(ca_key, hashes.SHA256()))
    ca_path = os.path.join(out_dir, "ca.pem")
    with open(ca_path, "wb") as f:
        f.write(ca.public_bytes(serialization.Encoding.PEM))
    cert_path = os.path.join(out_dir, "server.pem")
    with open(cert_path, "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))
        f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                  serialization.NoEncryption()))
    return ca_path, cert_path


def load_routes():
    try:
        with open(os.path.join(out_dir, "routes.json"), encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def pick(routes, method, path):
    key = method + " " + path
    if key in routes:
        return key, routes[key]
    best = None
    for k in routes:
        if k.endswith("*") and key.startswith(k[:-1]) and (best is None or len(k) > len(best)):
            best = k
    return (best, routes[best]) if best else (None, None)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle_any(self):
        parsed = urllib.parse.urlsplit(self.path)
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        record = {"method": self.command, "path": parsed.path, "query": parsed.query,
                  "headers": {k.lower(): v for k, v in self.headers.items()},
                  "body": body.decode("utf-8", "replace")}
        with lock:
            with open(os.path.join(out_dir, "requests.jsonl"), "a", encoding="utf-8") as f:
                f.write(json.dumps(record, ensure_ascii=False) + "\n")
            key, answers = pick(load_routes(), self.command, parsed.path)
            if isinstance(answers, list):
                n = served.get(key, 0)
                served[key] = n + 1
                answer = answers[min(n, len(answers) - 1)] if answers else None
            else:
                answer = answers
        if answer is None:
            answer = {"status": 404, "json": {"error": "no route"}}
        if answer.get("delay_ms"):
            time.sleep(answer["delay_ms"] / 1000.0)
        headers = dict(answer.get("headers") or {})
        if "json" in answer:
            data = json.dumps(answer["json"], ensure_ascii=False).encode("utf-8")
            headers.setdefault("Content-Type", "application/json")
        elif "file" in answer:
            with open(answer["file"], "rb") as f:
                data = f.read()
            headers.setdefault("Content-Type", "application/octet-stream")
        else:
            data = str(answer.get("body", "")).encode("utf-8")
            headers.setdefault("Content-Type", "text/plain; charset=utf-8")
        try:
            self.send_response(int(answer.get("status", 200)))
            for k, v in headers.items():
                self.send_header(k, v)
            if answer.get("no_length"):
                self.send_header("Connection", "close")
                self.close_connection = True
            else:
                self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            if answer.get("short_by"):
                self.wfile.write(data[:max(0, len(data) - int(answer["short_by"]))])
                self.wfile.flush()
                self.close_connection = True
            else:
                self.wfile.write(data)
        except (BrokenPipeError, ConnectionResetError):
            pass

    do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = handle_any


def main():
    ca_path, cert_path = make_certs()
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert_path)
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
    ready = os.path.join(out_dir, "ready.json")
    with open(ready + ".tmp", "w") as f:
        json.dump({"port": server.server_address[1], "ca": ca_path}, f)
    os.replace(ready + ".tmp", ready)
    server.serve_forever()


main()
