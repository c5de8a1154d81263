"""Each module's WAM as a WAM host sees it: its descriptor from
descriptor.json, and one parameter per float, int, choice or bool input
pin, typed and ranged as the module describes the pin. (That the
parameters move the pins at exact frames is the render test's.) Its GUI
mounts under the site page's policy with no violation."""

import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from support.reference import site_dir  # noqa: E402
from support.testing import TEST_PAGE, BrowserTest  # noqa: E402

FLOAT_MAX = 3.4028234663852886e38

# module: { parameter id: (type, default, min, max, choices) }
EXPECTED = {
    "Module": {
        "Clear": ("choice", 0, 0, 1, ["No", "Yes"]),
        "Queue Length": ("int", 2, 1, 1048576, []),
    },
    "Gain": {
        "Level": ("float", 1, -FLOAT_MAX, FLOAT_MAX, []),
    },
    "Steps": {
        "Order": ("choice", 0, 0, 2, ["Forward", "Backward", "Ping-pong"]),
        "Hold": ("boolean", 0, 0, 1, []),
        "Threshold": ("float", 0, -1, 1, []),
    },
}

# module: (the WAM's state, its GUI's control values in pin order)
GUI_STATES = {
    "Module": ({"pins": {"3": 1, "5": 7}, "texts": {"2": "Other.txt"}}, ["Other.txt", "1", "7"]),
    "Gain": ({"pins": {"2": 0.5}}, ["0.5"]),
    "Steps": ({"pins": {"1": 2, "2": 1}}, ["2", 1, "0"]),
}


class WamParameters(BrowserTest):
    def test_parameters_follow_the_pins(self):
        self.browser.open(self.server.url(TEST_PAGE))
        for module, expected in EXPECTED.items():
            with self.subTest(module=module):
                got = self.browser.call("return await window.seTest.wamParameters(args[0]);", module)
                with open(os.path.join(site_dir(), "modules", module, "descriptor.json"), encoding="utf-8") as f:
                    descriptor = json.load(f)
                self.assertEqual(descriptor, {k: got["descriptor"][k] for k in descriptor})
                info = got["info"]
                self.assertEqual(sorted(expected), sorted(info))
                for name, (kind, default, low, high, choices) in expected.items():
                    p = info[name]
                    self.assertEqual((kind, default, low, high, choices, name),
                                     (p["type"], p["defaultValue"], p["minValue"], p["maxValue"], p["choices"],
                                      p["label"]), name)

    def test_gui_shows_the_pins_under_the_pages_policy(self):
        # The test page has the site page's policy (style-src 'self'). Each
        # WAM is made with a state: its GUI's controls start there.
        self.browser.open(self.server.url(TEST_PAGE))
        for module, (state, values) in GUI_STATES.items():
            with self.subTest(module=module):
                with open(os.path.join(site_dir(), "modules", module, "description.json"), encoding="utf-8") as f:
                    pins = json.load(f)["pins"]
                got = self.browser.call("return await window.seTest.wamGui(args[0], args[1]);", module, state)
                self.assertEqual({"labels": [p["name"] for p in pins if p["direction"] == "in" and p["kind"] != "audio"],
                                  "values": values, "border": "solid", "violations": []}, got)

if __name__ == "__main__":
    unittest.main(verbosity=2)
