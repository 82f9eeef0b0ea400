"""A DNS stand-in on 127.0.0.1:53 inside a private network namespace.

Usage: dns_standin.py LOG
Prints "ready" once listening. Every question is noted in LOG as "NAME TYPE".
"rebind.example" answers 198.20.0.1 to its first A question and 127.0.0.1 to
every later one, with a TTL of 0 (a name that changes its answer between a
check and a connection). Other names: no such domain.
"""
import socket
import struct
import sys

log = sys.argv[1]
sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sock.bind(("127.0.0.1", 53))
print("ready", flush=True)
asked = {}
while True:
    data, peer = sock.recvfrom(512)
    ident, flags, qd = struct.unpack(">HHH", data[:6])
    i, labels = 12, []
    while data[i]:
        labels.append(data[i + 1:i + 1 + data[i]].decode())
        i += 1 + data[i]
    name = ".".join(labels).lower()
    qtype = struct.unpack(">H", data[i + 1:i + 3])[0]
    question = data[12:i + 5]
    with open(log, "a") as f:
        f.write("%s %d\n" % (name, qtype))
    answers = b""
    rcode = 3
    if name == "rebind.example":
        rcode = 0
        if qtype == 1:
            n = asked.get(name, 0)
            asked[name] = n + 1
            ip = "198.20.0.1" if n == 0 else "127.0.0.1"
            answers = b"\xc0\x0c" + struct.pack(">HHIH", 1, 1, 0, 4) + socket.inet_aton(ip)
    count = 1 if answers else 0
    header = struct.pack(">HHHHHH", ident, 0x8180 | rcode, 1, count, 0, 0)
    sock.sendto(header + question + answers, peer)
