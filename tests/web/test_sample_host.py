"""The WAM SDK's own sample host (@webaudiomodules/sdk's host/, served
unchanged) loads each module's WAM as its '../index.js': the page runs with
no error of ours, mounts the WAM's GUI with one control per input pin that
is not audio, and moving a control moves the pin in the WAM (read back from
the node's state). The host page's <audio> plays an mp3 from another
origin, which a closed network refuses, and has no icon link, so that the
browser asks for /favicon.ico: those two failed loads are the only console
errors allowed."""

import json
import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from support.browser import Browser  # noqa: E402
from support.reference import REPO, site_dir  # noqa: E402
from support.server import SiteServer  # noqa: E402


def sample_host_dir():
    node_modules = os.environ.get("SE_WEB_NODE_MODULES") or os.path.join(REPO, "se_sdk", "web", "node_modules")
    return os.path.join(node_modules, "@webaudiomodules", "sdk", "host")


# The host keeps no global: every AudioNode that connects, or is connected
# to, and has a WAM node's getState is kept where the test can reach it.
RECORD_NODES = """
window.seWamNodes = [];
const connect = AudioNode.prototype.connect;
AudioNode.prototype.connect = function (...args) {
  for (const node of [this, args[0]]) {
    if (node && typeof node.getState === 'function' && !window.seWamNodes.includes(node)) window.seWamNodes.push(node);
  }
  return connect.apply(this, args);
};
"""

# module: [(pin name, how the control is moved, the input's value, the pin's value after)]
CHANGES = {
    "Module": [("Clear", "select", "1", 1), ("Queue Length", "number", "5", 5),
               ("File Name", "text", "Other.txt", "Other.txt")],
    "Gain": [("Level", "number", "0.25", 0.25)],
    "Steps": [("Order", "select", "2", 2), ("Hold", "checkbox", None, 1), ("Threshold", "slider", "750", 0.5)],
}

MOVE = """
const [name, how, value] = args;
const row = [...document.querySelectorAll('#mount .control')].find((r) => r.querySelector('label').textContent === name);
if (!row) throw new Error('no control for ' + name);
const pick = { select: 'select', number: 'input.number', text: 'input.text', checkbox: 'input[type=checkbox]',
  slider: 'input.slider' }[how];
const input = row.querySelector(pick);
if (how === 'checkbox') { input.click(); return; }
input.value = value;
input.dispatchEvent(new Event(how === 'slider' ? 'input' : 'change', { bubbles: true }));
"""

PIN_VALUE = """
const [index] = args;
const state = await window.seWamNodes[0].getState();
return index in state.texts ? state.texts[index] : state.pins[index];
"""


class SampleHost(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.host = sample_host_dir()
        if not os.path.exists(os.path.join(cls.host, "index.html")):
            raise AssertionError("no WAM sample host at %s: npm ci in se_sdk/web" % cls.host)
        with open(os.path.join(cls.host, "index.html"), encoding="utf-8") as f:
            cls.foreign_media = re.search(r'<audio[^>]*\ssrc="([^"]+)"', f.read()).group(1)
        cls.server = SiteServer(site_dir(), sample_host=cls.host).__enter__()
        try:
            cls.browser = Browser().__enter__()
        except Exception:
            cls.server.__exit__(None, None, None)
            raise
        cls.browser.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": RECORD_NODES})

    @classmethod
    def tearDownClass(cls):
        cls.browser.__exit__(None, None, None)
        cls.server.__exit__(None, None, None)

    def errors(self):
        """The page's console errors but the failed loads of the host's mp3
        and of the browser's icon."""
        allowed = (self.foreign_media + " ", self.server.url("favicon.ico") + " ")
        found = []
        for entry in self.browser.driver.get_log("browser"):
            if entry["level"] == "SEVERE" and not entry["message"].startswith(allowed):
                found.append(entry["message"])
        return found

    def load(self, module):
        """Opens the sample host on the module; waits for its GUI, failing
        at the first console error."""
        self.browser.driver.get(self.server.url("sample-host/%s/host/index.html" % module))
        errors = []
        for _ in range(300):
            errors += self.errors()
            self.assertEqual([], errors, "the sample host on %s" % module)
            if self.browser.driver.execute_script("return !!document.querySelector('#mount .se-wam-gui')"):
                return
            time.sleep(0.1)
        self.fail("the sample host mounted no GUI for %s" % module)

    def test_host_mounts_the_gui_and_its_controls_move_the_pins(self):
        for module, changes in CHANGES.items():
            with self.subTest(module=module):
                self.load(module)
                with open(os.path.join(site_dir(), "modules", module, "description.json"), encoding="utf-8") as f:
                    pins = json.load(f)["pins"]
                controls = [(p["name"], p["kind"]) for p in pins if p["direction"] == "in" and p["kind"] != "audio"]
                shown = self.browser.call(
                    "return [...document.querySelectorAll('#mount .control')].map((r) => "
                    "[r.querySelector('label').textContent, r.dataset.kind]);")
                self.assertEqual(controls, [tuple(c) for c in shown])
                # The panel's look comes from its stylesheet (gui.css).
                self.assertEqual("solid", self.browser.call(
                    "return getComputedStyle(document.querySelector('#mount .se-wam-gui')).borderTopStyle;"))
                self.assertEqual(1, self.browser.call("return window.seWamNodes.length;"))
                index = {p["name"]: p["index"] for p in pins}
                for name, how, value, expected in changes:
                    before = self.browser.call(PIN_VALUE, index[name])
                    self.assertNotEqual(expected, before, name)
                    self.browser.call(MOVE, name, how, value)
                    got = before
                    for _ in range(50):
                        got = self.browser.call(PIN_VALUE, index[name])
                        if got == expected:
                            break
                        time.sleep(0.1)
                    self.assertEqual(expected, got, name)
                self.assertEqual([], self.errors())


if __name__ == "__main__":
    unittest.main(verbosity=2)
