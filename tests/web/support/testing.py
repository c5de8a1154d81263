"""What every browser test shares: the paths, a server and a browser for a
test class, and the page with window.seTest (the site's page with ?test
when the site has one, else the test page)."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from support.browser import Browser  # noqa: E402
from support.reference import site_dir  # noqa: E402
from support.server import SiteServer  # noqa: E402

TEST_PAGE = "test/render.html"


def hook_pages():
    """The pages that give window.seTest: the site's own (index.html with
    ?test) when it is built, and the test page."""
    pages = []
    if os.path.exists(os.path.join(site_dir(), "index.html")):
        pages.append("?test")
    pages.append(TEST_PAGE)
    return pages


class BrowserTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.isdir(os.path.join(site_dir(), "modules")):
            raise AssertionError("no site at %s: build the wasm preset" % site_dir())
        cls.server = SiteServer(site_dir()).__enter__()
        try:
            cls.browser = Browser().__enter__()
        except Exception:
            cls.server.__exit__(None, None, None)
            raise

    @classmethod
    def tearDownClass(cls):
        cls.browser.__exit__(None, None, None)
        cls.server.__exit__(None, None, None)

    def render(self, request):
        return self.browser.call("return await window.seTest.render(args[0]);", request)
