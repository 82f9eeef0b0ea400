"""An HTTPS stand-in on 127.0.0.1 for the services the tests cannot reach.

Usage: https_standin.py DIR

Makes a CA for this run (DIR/ca.pem) and a certificate for 127.0.0.1 and
localhost, listens on a port chosen by the system and writes DIR/ready.json:
{"port": N, "ca": "DIR/ca.pem"} once it accepts connections.

Answers come from DIR/routes.json, read again at every request, so a test can
change them while the stand-in runs:
  {"POST /api/me.php": [answer, answer, ...], "GET /feed": answer}
A list is served in order, its last answer repeating (from its first again
once the routes change). An answer is an object:
  status (default 200), headers (object), and one of
  json (any value, sent as application/json), body (text), file (path, sent
  as bytes); delay_ms waits before answering (a stalled service); short_by
  announces the whole length but sends that many bytes less, then closes;
  no_length sends no Content-Length and closes after the body.
  pause {"after": N, "ms": M} sends the first N bytes of the body, then
  holds the connection M ms before the rest (a download that pauses).
For an OAuth authorisation page, an answer may hold "authorize": {"code": C}
or {"error": E, "error_description": D}: the stand-in redirects (302) to the
request's redirect_uri with that code (or error) and the request's state,
and keeps its code_challenge; an answer with "check_pkce": true refuses (400
invalid_grant) an authorization_code grant whose code_verifier does not hash
(S256) to the last challenge kept.
  redirect_back {"param", "keep": [names], "add": {name: value}} answers 302
  to the address given in the request's query under param, with the kept
  query values and the added ones (a login page sending the browser back).
A route key may end with "*" to match any path with that prefix. A request
with no route gets 404 {"error": "no route"}.
Every request is appended to DIR/requests.jsonl as
{"method", "path", "query", "headers", "body"} before it is answered.
Runs until killed.
"""
import base64
import datetime
import hashlib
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
pkce = {"challenge": None}


def oauth_answer(answer, parsed, body):
    """The scripted OAuth behaviours, or None for an ordinary answer."""
    if "authorize" in answer:
        q = dict(urllib.parse.parse_qsl(parsed.query, keep_blank_values=True))
        with lock:
            pkce["challenge"] = q.get("code_challenge")
        out = {k: v for k, v in answer["authorize"].items()}
        out["state"] = q.get("state", "")
        location = q.get("redirect_uri", "") + "?" + urllib.parse.urlencode(out)
        return {"status": 302, "headers": {"Location": location}, "body": ""}
    if answer.get("check_pkce"):
        form = dict(urllib.parse.parse_qsl(body.decode("utf-8", "replace"), keep_blank_values=True))
        if form.get("grant_type") == "authorization_code":
            digest = hashlib.sha256(form.get("code_verifier", "").encode("ascii", "replace")).digest()
            made = base64.urlsafe_b64encode(digest).decode("ascii").rstrip("=")
            with lock:
                expected = pkce["challenge"]
            if made != expected:
                return {"status": 400, "json": {"error": "invalid_grant", "error_description": "PKCE"}}
    return None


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


last_routes = {"text": None}


def load_routes():
    """The routes; new routes start their answer lists from the first (the
    caller holds the lock)."""
    try:
        with open(os.path.join(out_dir, "routes.json"), encoding="utf-8") as f:
            text = f.read()
    except OSError:
        return {}
    if text != last_routes["text"]:
        last_routes["text"] = text
        served.clear()
    try:
        return json.loads(text)
    except ValueError:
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
    # Headers and body go out as separate writes: without this, a small reply
    # waits for the client's delayed acknowledgement.
    disable_nagle_algorithm = True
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
        answer = oauth_answer(answer, parsed, body) or answer
        if answer.get("delay_ms"):
            time.sleep(answer["delay_ms"] / 1000.0)
        headers = dict(answer.get("headers") or {})
        back = answer.get("redirect_back")
        if back:
            query = urllib.parse.parse_qs(parsed.query, keep_blank_values=True)
            target = (query.get(back.get("param", "redirect")) or [""])[0]
            pairs = [(k, query[k][0]) for k in back.get("keep", []) if k in query]
            pairs += list((back.get("add") or {}).items())
            sep = "&" if "?" in target else "?"
            headers["Location"] = target + (sep + urllib.parse.urlencode(pairs) if pairs else "")
            answer = dict(answer, status=answer.get("status", 302))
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
            elif answer.get("pause"):
                cut = int(answer["pause"]["after"])
                self.wfile.write(data[:cut])
                self.wfile.flush()
                time.sleep(answer["pause"]["ms"] / 1000.0)
                self.wfile.write(data[cut:])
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
