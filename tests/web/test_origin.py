"""No request leaves the page's origin. While the page loads and renders
the queue through the engine and through its WAM, every URL in Chromium's
performance log is the local server's, or a blob: or data: URL; and the
worklets' own scripts, which that log does not show, were served by the
local server. The page's Content-Security-Policy is in force: a fetch
from another origin is refused before it is sent."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from support.testing import BrowserTest, hook_pages  # noqa: E402


class RequestsStayAtTheOrigin(BrowserTest):
    maxDiff = None

    def test_load_and_render(self):
        for page in hook_pages():
            with self.subTest(page=page):
                self.browser.requests()  # drops what came before
                self.browser.open(self.server.url(page))
                for via in ("engine", "wam"):
                    self.render({"module": "Module", "via": via, "sampleRate": 48000, "frames": 1024,
                                 "inputs": {"0": [0.5] * 1024, "1": [0, 1] * 512}})
                refused = self.browser.call("""
                    const seen = new Promise((resolve) => document.addEventListener(
                        'securitypolicyviolation', (e) => resolve(e.effectiveDirective), { once: true }));
                    const fetched = await fetch('http://example.invalid/').then(() => 'sent', () => 'failed');
                    const late = new Promise((resolve) => setTimeout(() => resolve('no violation'), 2000));
                    return [await Promise.race([seen, late]), fetched];""")
                self.assertEqual(["connect-src", "failed"], refused)
                urls = self.browser.requests()
                origin = self.server.origin + "/"
                foreign = [u for u in urls if not (u.startswith(origin) or u.startswith(("blob:", "data:")))]
                self.assertEqual([], foreign, "requests that leave %s" % origin)
                self.assertIn(origin + "modules/Module/module.wasm", urls)
                self.assertIn("/engine/processor.js", self.server.paths)
                self.assertIn("/wam/SeWamProcessor.js", self.server.paths)


if __name__ == "__main__":
    unittest.main(verbosity=2)
