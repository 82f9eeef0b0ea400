"""Plain HTTP pages for the web-page fetch tests, inside a private network.

Usage: page_server.py HOST PORT LOG  (PORT 0: chosen by the system)
Prints the port on its first line once listening. Every accepted connection
is noted in LOG. Paths: /page, /latin1 (ISO-8859-1 bytes), /big (11 MiB),
/size/N (N bytes), /status/N, /chain/K (K redirects, then a page), /go?to=URL (302 to URL).
"""
import socket
import sys
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

host, port, log = sys.argv[1], int(sys.argv[2]), sys.argv[3]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def answer(self, status, body=b"", headers=None):
        self.send_response(status)
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        parts = url.path.strip("/").split("/")
        ua = self.headers.get("User-Agent", "")
        if parts[0] == "page":
            self.answer(200, ("<html><body>Bonjour depuis %s ; UA=%s</body></html>" % (host, ua)).encode())
        elif parts[0] == "latin1":
            self.answer(200, "Café à emporter".encode("latin-1"), {"Content-Type": "text/html; charset=iso-8859-1"})
        elif parts[0] == "big":
            self.answer(200, b"a" * (11 * 1024 * 1024))
        elif parts[0] == "size":
            self.answer(200, b"<p>" + b"x" * max(0, int(parts[1]) - 7) + b"</p>\n")
        elif parts[0] == "status":
            self.answer(int(parts[1]), b"corps d'erreur")
        elif parts[0] == "chain":
            k = int(parts[1])
            if k > 0:
                self.answer(302, b"", {"Location": "/chain/%d" % (k - 1)})
            else:
                self.answer(200, "fin de chaîne".encode())
        elif parts[0] == "go":
            to = urllib.parse.parse_qs(url.query)["to"][0]
            self.answer(302, b"", {"Location": to})
        else:
            self.answer(404, b"")


class Server(ThreadingHTTPServer):
    address_family = socket.AF_INET6 if ":" in host else socket.AF_INET
    daemon_threads = True

    def process_request(self, request, client_address):
        with open(log, "a") as f:
            f.write("%s\n" % (client_address[0],))
        super().process_request(request, client_address)


server = Server((host, port), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
