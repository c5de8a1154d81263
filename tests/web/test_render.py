"""Each module rendered in the browser (an OfflineAudioContext through the
page's engine, and through its WAM as the SDK's host loads it) equals
`modhost run` of the same scenario bit for bit, timed pin changes inside
render quanta included; the queue's data file after close is the one that
modhost's run leaves."""

import base64
import collections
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
# The engine, the WAM with its state at creation, and with the state set after.
ALL = ("engine", "wam", "wam setState")
DATA = {"RukelData.txt": b"0.5, -1.25, 3, 4.75, 0.001"}
OTHER = {"Other.txt": b"-7.5, 8.25, 9"}


class Case(collections.namedtuple("Case", "module library scenario files uploads vias")):
    """A scenario of `module` (its site folder and native library) with
    `files` in the store from the start; `uploads`, when given, makes it
    live: the files are put (putFile) and the changes sent (setPin) while
    the context runs, at the frame of the first change."""


# A WAM's timed changes are its parameters': the File Name change at a
# frame inside a quantum is the engine's alone.
CASES = [
    Case("Module", "Module.so", "queue.toml", {}, None, BOTH),
    Case("Module", "Module.so", "queue-file.toml", DATA, None, ALL),
    Case("Module", "Module.so", "queue-rename.toml", {"RukelData.txt": b"1, 2, 3", **OTHER}, None, ("engine",)),
    Case("Module", "Module.so", "queue-live.toml", DATA, OTHER, BOTH),
    Case("Gain", "Gain.so", "gain.toml", {}, None, BOTH),
    Case("Steps", "Steps.so", "steps.toml", {}, None, BOTH),
]


def live_request(request, uploads):
    """The request's timed changes as live actions, the uploads first."""
    changes = request.pop("changes")
    first = changes[0]["frame"]
    request["actions"] = [{"frame": first, "type": "putFile", "name": "/" + name, "text": data.decode("utf-8")}
                          for name, data in uploads.items()]
    request["actions"] += [{"frame": c["frame"], "type": "setPin", "pin": c["pin"], "value": c["value"]}
                           for c in changes]
    return request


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

    def check_state(self, state, files, description, scenario):
        """The WAM's state after the render holds the data file's bytes
        and each changed parameter's last value."""
        self.assertEqual(files, {name: base64.b64decode(data) for name, data in state["files"].items()})
        pins = {p["name"]: p for p in description["pins"]}
        for change in scenario.get("changes", []):
            pin = pins[change["pin"]]
            if pin["kind"] in ("text", "file"):
                continue
            last = [c["value"] for c in scenario["changes"] if c["pin"] == change["pin"]][-1]
            if pin["kind"] == "choice":
                last = pin["choices"].index(last)
            self.assertEqual(float(last), state["pins"][str(pin["index"])], change["pin"])

    def test_renders_equal_modhost(self):
        for case in CASES:
            module, scenario_name = case.module, case.scenario
            description = self.description(module)
            scenario_path, scenario = load_scenario(scenario_name)
            with tempfile.TemporaryDirectory(prefix="se-web-ref-") as work:
                rate, channels, expected, out_dir, _ = run_modhost(
                    os.path.join(native_build(), case.library), scenario_path, len(description["pins"]), work,
                    {**case.files, **(case.uploads or {})})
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
            for via in case.vias:
                with self.subTest(scenario=scenario_name, via=via):
                    request = browser_request(description, scenario, module, via.split()[0], inputs, case.files)
                    request["setState"] = via.endswith("setState")
                    if case.uploads is not None:
                        request = live_request(request, case.uploads)
                    result = self.browser.call("return await window.seTest.render(args[0]);", request)
                    actual = base64.b64decode(result["outputs"][str(output["index"])])
                    assert_same_bits(self, expected, actual, "%s via %s, %s" % (module, via, output["name"]))
                    files = {name: base64.b64decode(data) for name, data in result["fileBytes"].items()}
                    self.assertEqual(reference_files, files, "%s via %s: the store after close" % (module, via))
                    # A save just before close keeps the same data.
                    saved = {name: base64.b64decode(data) for name, data in result["saved"]["fileBytes"].items()}
                    self.assertEqual(files, saved, "%s via %s: requestSave's files" % (module, via))
                    if via.startswith("wam"):
                        self.check_state(result["state"], files, description, scenario)
                    if case.uploads:
                        # onfiles told of each upload, byte for byte (the
                        # module writes the file again later).
                        for name, data in case.uploads.items():
                            seen = [base64.b64decode(f["/" + name]) for f in result["filesSeen"] if "/" + name in f]
                            self.assertIn(data, seen, "%s via %s: onfiles" % (module, via))


if __name__ == "__main__":
    unittest.main(verbosity=2)
