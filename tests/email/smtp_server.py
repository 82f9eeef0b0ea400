"""Test mail servers on 127.0.0.1 for the e-mail tests.

Usage: smtp_server.py DIR

Makes a test CA (and a second, untrusted one) with `cryptography`, starts four
servers and writes DIR/ready.json with their ports and the CA files:
  starttls  - clear connection, STARTTLS required, AUTH LOGIN/PLAIN
  tls       - TLS from the first byte, AUTH LOGIN/PLAIN
  plain     - no TLS at all (a client must refuse it)
  wrongname - TLS with a certificate for another host name
Every accepted message is kept as DIR/N.eml with DIR/N.json, its envelope
and its reading by Python's email package. Runs until killed.
"""
import asyncio
import datetime
import email
import email.policy
import hashlib
import ipaddress
import json
import os
import ssl
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

USER = "moi@exemple.fr"
PASSWORD = "mot de passe é"

out_dir = sys.argv[1]
count = 0


def describe(part):
    node = {
        "type": part.get_content_type(),
        "charset": part.get_content_charset(),
        "disposition": part.get_content_disposition(),
        "filename": part.get_filename(),
        "encoding": part.get("Content-Transfer-Encoding"),
    }
    if part.is_multipart():
        node["parts"] = [describe(p) for p in part.iter_parts()]
    elif part.get_content_maintype() == "text":
        node["text"] = part.get_content()
    else:
        data = part.get_content()
        node["sha256"] = hashlib.sha256(data).hexdigest()
        node["size"] = len(data)
    return node


def raw_headers(raw):
    # compat32 keeps header values as they travelled, encoded words included.
    msg = email.message_from_bytes(raw)
    heads = {k: str(v) for k, v in msg.items()}
    for p in msg.walk():
        if p.get_filename() is not None:
            heads["attachment-disposition"] = str(p.get("Content-Disposition"))
            heads["attachment-type"] = str(p.get("Content-Type"))
    return heads


class Handler:
    def __init__(self, name):
        self.name = name

    async def handle_DATA(self, server, session, envelope):
        global count
        count += 1
        raw = envelope.original_content or envelope.content
        msg = email.message_from_bytes(raw, policy=email.policy.default)
        summary = {
            "server": self.name,
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "login": getattr(session, "calvorin_login", None),
            "ascii": all(b < 128 for b in raw),
            "subject": str(msg["subject"]),
            "from": str(msg["from"]),
            "from_name": msg["from"].addresses[0].display_name if msg["from"] else None,
            "from_addr": msg["from"].addresses[0].addr_spec if msg["from"] else None,
            "to": str(msg["to"]),
            "date": msg["date"] is not None,
            "message_id": msg["message-id"] is not None,
            "mime_version": msg["mime-version"],
            "raw": raw_headers(raw),
            "body": describe(msg),
        }
        base = os.path.join(out_dir, str(count))
        with open(base + ".eml", "wb") as f:
            f.write(raw)
        with open(base + ".json.tmp", "w", encoding="utf-8") as f:
            json.dump(summary, f, ensure_ascii=False)
        os.replace(base + ".json.tmp", base + ".json")
        return "250 Message accepted for delivery"


def authenticator(server, session, envelope, mechanism, auth_data):
    ok = (isinstance(auth_data, LoginPassword) and auth_data.login == USER.encode()
          and auth_data.password == PASSWORD.encode())
    if ok:
        session.calvorin_login = auth_data.login.decode()
    return AuthResult(success=ok, handled=False)


class ImplicitTls(SMTP):
    # The server library knows TLS only through STARTTLS; a connection that
    # began in TLS counts as encrypted too.
    def connection_made(self, transport):
        super().connection_made(transport)
        if transport.get_extra_info("sslcontext") is not None:
            self._tls_protocol = transport


def make_cert(name, key, issuer=None, issuer_key=None, sans=()):
    now = datetime.datetime.now(datetime.timezone.utc)
    subject = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, name)])
    b = (x509.CertificateBuilder().subject_name(subject)
         .issuer_name(issuer.subject if issuer else subject)
         .public_key(key.public_key()).serial_number(x509.random_serial_number())
         .not_valid_before(now - datetime.timedelta(hours=1))
         .not_valid_after(now + datetime.timedelta(days=2)))
    if issuer is None:
        b = b.add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
        b = b.add_extension(x509.KeyUsage(digital_signature=True, key_cert_sign=True, crl_sign=True,
                                          content_commitment=False, key_encipherment=False,
                                          data_encipherment=False, key_agreement=False,
                                          encipher_only=False, decipher_only=False), critical=True)
    else:
        alt = []
        for n in sans:
            try:
                alt.append(x509.IPAddress(ipaddress.ip_address(n)))
            except ValueError:
                alt.append(x509.DNSName(n))
        b = b.add_extension(x509.SubjectAlternativeName(alt), critical=False)
        b = b.add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
    return b.sign(issuer_key or key, hashes.SHA256())


def pem(obj):
    if isinstance(obj, x509.Certificate):
        return obj.public_bytes(serialization.Encoding.PEM)
    return obj.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                             serialization.NoEncryption())


class Ca:
    def __init__(self, name):
        self.key = ec.generate_private_key(ec.SECP256R1())
        self.cert = make_cert(name, self.key)

    def server_context(self, tag, *names):
        key = ec.generate_private_key(ec.SECP256R1())
        cert = make_cert(names[0], key, self.cert, self.key, names)
        path = os.path.join(out_dir, tag + ".pem")
        with open(path, "wb") as f:
            f.write(pem(key) + pem(cert))
        ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        ctx.load_cert_chain(path)
        return ctx


async def main():
    ca = Ca("Calvorin CA de test")
    other = Ca("Autre CA")
    ca_file = os.path.join(out_dir, "ca.pem")
    other_file = os.path.join(out_dir, "autre-ca.pem")
    with open(ca_file, "wb") as f:
        f.write(pem(ca.cert))
    with open(other_file, "wb") as f:
        f.write(pem(other.cert))
    good = ca.server_context("serveur", "127.0.0.1", "localhost")
    wrong = ca.server_context("autre-nom", "autre.exemple")

    loop = asyncio.get_running_loop()
    ports = {}

    async def start(name, factory, ssl_ctx=None):
        srv = await loop.create_server(factory, "127.0.0.1", 0, ssl=ssl_ctx)
        ports[name] = srv.sockets[0].getsockname()[1]

    auth = dict(authenticator=authenticator, auth_required=True, auth_require_tls=True)
    await start("starttls", lambda: SMTP(Handler("starttls"), tls_context=good,
                                         require_starttls=True, **auth))
    await start("tls", lambda: ImplicitTls(Handler("tls"), **auth), good)
    await start("plain", lambda: SMTP(Handler("plain"), authenticator=authenticator, auth_require_tls=False))
    await start("wrongname", lambda: ImplicitTls(Handler("wrongname"), **auth), wrong)

    ready = {"ports": ports, "ca": ca_file, "other_ca": other_file, "user": USER, "password": PASSWORD}
    with open(os.path.join(out_dir, "ready.json.tmp"), "w", encoding="utf-8") as f:
        json.dump(ready, f, ensure_ascii=False)
    os.replace(os.path.join(out_dir, "ready.json.tmp"), os.path.join(out_dir, "ready.json"))
    await asyncio.Event().wait()


asyncio.run(main())
