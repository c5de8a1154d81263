"""The native reference runs: a scenario of tests/web/scenarios through
`modhost run`, the inputs it fed the module (signals.wav) and the outputs
it produced (--raw-output), and the scenario as pins and timed changes by
pin index for window.seTest.render."""

import base64
import os
import re
import struct
import subprocess
import tempfile
import tomllib

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
REPO = os.path.dirname(os.path.dirname(HERE))
SCENARIOS = os.path.join(HERE, "scenarios")


def site_dir():
    return os.environ.get("SE_WEB_SITE") or os.path.join(REPO, "build", "wasm", "site")


def native_build():
    return os.environ.get("SE_NATIVE_BUILD") or os.path.join(REPO, "build", "native")


def read_float_wav(path):
    """(sample rate, [channel bytes]): a 32-bit float WAVE file (format 3,
    or WAVE_FORMAT_EXTENSIBLE with the float subformat), each channel as
    its little-endian float32 bytes."""
    with open(path, "rb") as f:
        data = f.read()
    if data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError("%s: not a RIFF WAVE file" % path)
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        body = data[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            fmt = body
        elif tag == b"data":
            samples = body
        pos += 8 + size + (size & 1)
    if fmt is None or samples is None:
        raise ValueError("%s: no fmt or data chunk" % path)
    tag, channels, rate = struct.unpack_from("<HHI", fmt, 0)
    bits = struct.unpack_from("<H", fmt, 14)[0]
    if tag == 0xFFFE:
        tag = struct.unpack_from("<H", fmt, 24)[0]  # the subformat GUID's first two bytes
    if tag != 3 or bits != 32:
        raise ValueError("%s: not 32-bit float (format %d, %d bits)" % (path, tag, bits))
    frames = len(samples) // (4 * channels)
    out = []
    for c in range(channels):
        out.append(b"".join(samples[(i * channels + c) * 4:(i * channels + c) * 4 + 4] for i in range(frames)))
    return rate, out


def load_scenario(name):
    path = os.path.join(SCENARIOS, name)
    with open(path, "rb") as f:
        return path, tomllib.load(f)


def run_modhost(module_so, scenario_path, pin_count, work, files=None):
    """Runs the scenario with the host's pin count `pin_count`; returns
    (sample rate, { audio pin name: its float32 bytes from signals.wav },
    the raw output bytes, the run's folder, modhost's summary). The
    channels are named as the summary lists them ("the audio pins (...)").
    `files` ({ name: bytes }) are put in the run's folder first."""
    with open(scenario_path, "r", encoding="utf-8") as f:
        text = f.read()
    scenario = os.path.join(work, "scenario.toml")
    with open(scenario, "w", encoding="utf-8") as f:
        f.write("pin_count = %d\n" % pin_count + text)
    out_dir = os.path.join(work, "out")
    os.makedirs(out_dir)
    for name, data in (files or {}).items():
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)
    raw = os.path.join(work, "out.raw")
    modhost = os.path.join(native_build(), "modhost")
    if not (os.path.exists(modhost) and os.path.exists(module_so)):
        raise AssertionError("no %s or %s: build the native preset first (or set SE_NATIVE_BUILD)" % (modhost, module_so))
    result = subprocess.run([modhost, "run", module_so, scenario, "-o", out_dir, "--no-plot", "--raw-output", raw],
                            capture_output=True, text=True, timeout=300)
    if result.returncode != 0:
        raise AssertionError("modhost run failed (%d):\n%s%s" % (result.returncode, result.stdout, result.stderr))
    rate, channels = read_float_wav(os.path.join(out_dir, "signals.wav"))
    listed = re.search(r"signals\.wav\s+the audio pins \((.*)\)", result.stdout)
    if not listed:
        raise AssertionError("modhost's summary names no audio pins for signals.wav:\n" + result.stdout)
    names = listed.group(1).split(", ")
    if len(names) != len(channels):
        raise AssertionError("signals.wav has %d channels for the pins %s" % (len(channels), names))
    with open(raw, "rb") as f:
        outputs = f.read()
    return rate, dict(zip(names, channels)), outputs, out_dir, result.stdout


def pin_by_name(description):
    return {p["name"]: p for p in description["pins"]}


def browser_request(description, scenario, module, via, inputs, files=None):
    """The seTest.render request for the scenario: pins at frame 0 and the
    timed changes by pin index (a change must give its frame), the audio
    inputs' samples as base64 of their float32 bytes, `files` as the
    store's ("/" + name: text)."""
    pins = pin_by_name(description)
    rate = scenario["sample_rate"]
    changes = []
    for change in scenario.get("changes", []):
        if "frame" not in change:
            raise ValueError("a browser scenario gives each change's frame")
        changes.append({"frame": change["frame"], "pin": pins[change["pin"]]["index"], "value": change["value"]})
    return {
        "module": module,
        "via": via,
        "sampleRate": rate,
        "frames": scenario["frames"],
        "pins": {str(pins[name]["index"]): value for name, value in scenario.get("pins", {}).items()},
        "changes": changes,
        "inputs": {str(pin): base64.b64encode(samples).decode("ascii") for pin, samples in inputs.items()},
        "files": {"/" + name: data.decode("utf-8") for name, data in (files or {}).items()},
    }
