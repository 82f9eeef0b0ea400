"""The system browser, for the tests: fetches the address it is given.

Usage: browser_standin.py URL PAGES_FILE

Follows redirects (a login page sending the browser back to the program's
loopback callback), trusting SSL_CERT_FILE as the run's CA, and appends the
last page's text to PAGES_FILE, followed by a line with a form feed.
"""
import os
import ssl
import sys
import urllib.error
import urllib.request

url, pages = sys.argv[1], sys.argv[2]
ctx = ssl.create_default_context(cafile=os.environ.get("SSL_CERT_FILE") or None)
opener = urllib.request.build_opener(urllib.request.ProxyHandler({}), urllib.request.HTTPSHandler(context=ctx))
try:
    with opener.open(url, timeout=30) as r:
        text = r.read().decode("utf-8", "replace")
except urllib.error.HTTPError as e:
    text = "HTTP %d %s" % (e.code, e.read().decode("utf-8", "replace"))
except Exception as e:  # what a browser would show
    text = "ERREUR %s" % e
with open(pages, "a", encoding="utf-8") as f:
    f.write(text + "\n\f\n")
