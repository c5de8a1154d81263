"""A static server for the browser tests: the built site at / and the
test-only pages of tests/web/pages at /test/, on 127.0.0.1 and a free port,
in a thread. It records every path it is asked for."""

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

    def __init__(self, site):
        self.site = os.path.abspath(site)

    def __enter__(self):
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _Handler)
        self.httpd.site = self.site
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

