"""A static server for the browser tests: the built site at / and the
test-only pages of tests/web/pages at /test/, on 127.0.0.1 and a free port,
in a thread. It records every path it is asked for.

Given the WAM SDK's sample host (its host/ folder), it also serves, for each
module folder <Dir>, the tree that host expects around it:
/sample-host/<Dir>/host/ the host's files, /sample-host/<Dir>/src/ the SDK's
src/ (the site's sdk/src/), and /sample-host/<Dir>/<file> the module's files
(site/modules/<Dir>/), so that the host's '../index.js' is the module's WAM."""

import http.server
import os
import posixpath
import threading
import urllib.parse

PAGES = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "pages")


class _Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {
        **http.server.SimpleHTTPRequestHandler.extensions_map,
        ".js": "text/javascript",
        ".mjs": "text/javascript",
        ".json": "application/json",
        ".wasm": "application/wasm",
        ".css": "text/css",
        ".html": "text/html",
    }

    def translate_path(self, path):
        path = urllib.parse.unquote(urllib.parse.urlsplit(path).path)
        root = self.server.site
        if path == "/test" or path.startswith("/test/"):
            root, path = PAGES, path[len("/test"):]
        parts = [p for p in posixpath.normpath(path).split("/") if p not in ("", ".", "..")]
        if self.server.sample_host and len(parts) >= 3 and parts[0] == "sample-host":
            folder, rest = parts[1], parts[2:]
            if rest[0] == "host":
                return os.path.join(self.server.sample_host, *rest[1:])
            if rest[0] == "src":
                return os.path.join(root, "sdk", "src", *rest[1:])
            return os.path.join(root, "modules", folder, *rest)
        return os.path.join(root, *parts)

    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        self.server.paths.append(self.path)
        super().do_GET()


class SiteServer:
    """with SiteServer(site_dir) as server: server.url('test/render.html')"""

    def __init__(self, site, sample_host=None):
        self.site = os.path.abspath(site)
        self.sample_host = os.path.abspath(sample_host) if sample_host else None

    def __enter__(self):
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _Handler)
        self.httpd.site = self.site
        self.httpd.sample_host = self.sample_host
        self.httpd.paths = []
        self.httpd.daemon_threads = True
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.httpd.shutdown()
        self.httpd.server_close()
        self.thread.join(10)

    @property
    def origin(self):
        return "http://127.0.0.1:%d" % self.httpd.server_address[1]

    def url(self, path=""):
        return "%s/%s" % (self.origin, path.lstrip("/"))

    @property
    def paths(self):
        return list(self.httpd.paths)

