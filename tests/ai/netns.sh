#!/bin/sh
# Runs a test program in a private network and mount namespace: the loopback
# interface up with two public-looking addresses (198.20.0.1, 2a00::1) and
# two reserved ones (240.0.0.1, fec0::1),
# its own /etc/hosts and a resolver pointing at a DNS stand-in on 127.0.0.1.
# Nothing it sends can leave the namespace. Without the rights to make one,
# the program runs as it is and its cases skip.
set -e
if [ -z "$CALVORIN_NETNS_INSIDE" ]; then
  if unshare -n -m true 2>/dev/null && command -v ip >/dev/null 2>&1; then
    CALVORIN_NETNS_INSIDE=1 exec unshare -n -m sh "$0" "$@"
  fi
  exec "$@"
fi
ip link set lo up
ip addr add 198.20.0.1/32 dev lo
ip -6 addr add 2a00::1/128 dev lo nodad
ip addr add 240.0.0.1/32 dev lo
ip -6 addr add fec0::1/128 dev lo nodad
tmp=$(mktemp -d)
cat > "$tmp/hosts" <<HOSTS
127.0.0.1 localhost
::1 localhost
198.20.0.1 site.example
2a00::1 site6.example
198.20.0.1 mixte.example
10.0.0.7 mixte.example
240.0.0.1 reserve.example
fec0::1 sitelocal.example
64:ff9b::7f00:1 nat64.example
2002:7f00:1::1 sixtofour.example
2001:0:4136:e378:8000:63bf:80ff:fffe teredo.example
HOSTS
printf 'nameserver 127.0.0.1\noptions attempts:1 timeout:1\n' > "$tmp/resolv.conf"
printf 'hosts: files dns\n' > "$tmp/nsswitch.conf"
mount --bind "$tmp/hosts" /etc/hosts
mount --bind "$tmp/resolv.conf" /etc/resolv.conf
mount --bind "$tmp/nsswitch.conf" /etc/nsswitch.conf
CALVORIN_TEST_NETNS=1 "$@"
status=$?
rm -rf "$tmp"
exit $status
