"""Each module rendered in the browser (an OfflineAudioContext through the
page's engine, and through its WAM as the SDK's host loads it) equals
`modhost run` of the same scenario bit for bit, timed pin changes inside
render quanta included; the queue's data file after close is the one that
modhost's run leaves."""

import base64
import json
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from support.browser import Browser  # noqa: E402
from support.compare import assert_same_bits  # noqa: E402
from support.reference import (browser_request, load_scenario, native_build,  # noqa: E402
                               run_modhost, site_dir)
from support.server import SiteServer  # noqa: E402

BOTH = ("engine", "wam")
DATA = {"RukelData.txt": b"0.5, -1.25, 3, 4.75, 0.001"}
OTHER = {"RukelData.txt": b"1, 2, 3", "Other.txt": b"-7.5, 8.25, 9"}

# (site folder, native library, scenario, data files at the start, vias).
# A WAM's timed changes are its parameters': the File Name change is the
# engine's alone.
CASES = [
    ("Module", "Module.so", "queue.toml", {}, BOTH),
    ("Module", "Module.so", "queue-file.toml", DATA, BOTH),
    ("Module", "Module.so", "queue-rename.toml", OTHER, ("engine",)),
    ("Gain", "Gain.so", "gain.toml", {}, BOTH),
    ("Steps", "Steps.so", "steps.toml", {}, BOTH),
]


class RenderMatchesModhost(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = SiteServer(site_dir()).__enter__()
        cls.browser = Browser().__enter__()
        cls.browser.open(cls.server.url("test/render.html"))

    @classmethod
    def tearDownClass(cls):
        cls.browser.__exit__(None, None, None)
        cls.server.__exit__(None, None, None)

    def description(self, module):
        with open(os.path.join(site_dir(), "modules", module, "description.json"), encoding="utf-8") as f:
            return json.load(f)

    def test_renders_equal_modhost(self):
        for module, library, scenario_name, start_files, vias in CASES:
            description = self.description(module)
            scenario_path, scenario = load_scenario(scenario_name)
            with tempfile.TemporaryDirectory(prefix="se-web-ref-") as work:
                rate, channels, expected, out_dir, _ = run_modhost(
                    os.path.join(native_build(), library), scenario_path, len(description["pins"]), work,
                    start_files)
                self.assertEqual(rate, scenario["sample_rate"])
                reference_files = {}
                for name in sorted(os.listdir(out_dir)):
                    if name != "signals.wav":
                        with open(os.path.join(out_dir, name), "rb") as f:
                            reference_files["/" + name] = f.read()
            # The inputs the scenario streams are connected; the others are
            # static at 0, in modhost and in the browser alike.
            streamed = scenario.get("signals", {})
            inputs = {p["index"]: channels[p["name"]] for p in description["pins"]
                      if p["kind"] == "audio" and p["direction"] == "in" and p["name"] in streamed}
            self.assertEqual(len(inputs), len(streamed), "every signal of %s names an audio input" % scenario_name)
            output = next(p for p in description["pins"] if p["kind"] == "audio" and p["direction"] == "out")
            for via in vias:
                with self.subTest(scenario=scenario_name, via=via):
                    request = browser_request(description, scenario, module, via, inputs, start_files)
                    result = self.browser.call("return await window.seTest.render(args[0]);", request)
                    actual = base64.b64decode(result["outputs"][str(output["index"])])
                    assert_same_bits(self, expected, actual, "%s via %s, %s" % (module, via, output["name"]))
                    files = {name: base64.b64decode(data) for name, data in result["fileBytes"].items()}
                    self.assertEqual(reference_files, files, "%s via %s: the store after close" % (module, via))


if __name__ == "__main__":
    unittest.main(verbosity=2)
