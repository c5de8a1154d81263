"""What the page's browser tests add to support/: a Chromium with a
download folder and the usual autoplay rule, waits, and modhost runs whose
inputs are the samples the page fed its module (a float WAV file)."""
import contextlib
import os
import shutil
import struct
import subprocess
import tempfile
import time
from pathlib import Path

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

from support.browser import find_program
from support.reference import native_build, site_dir  # noqa: F401 (for the tests)
from support.server import SiteServer


@contextlib.contextmanager
def serve(directory):
    """The directory on http://127.0.0.1:<free port>/, for the block's time."""
    with SiteServer(directory) as server:
        yield server.url('')


@contextlib.contextmanager
def chromium(download_dir=None, flags=()):
    """A headless Chromium with a fresh profile and the browser's usual
    autoplay rule (sound starts only after a click); downloads go to
    `download_dir`; more `flags` given; the console log kept."""
    profile = tempfile.mkdtemp(prefix='se-page-profile-')
    options = webdriver.ChromeOptions()
    options.binary_location = find_program('SE_CHROMIUM', ['chromium', 'chromium-browser', 'google-chrome'])
    for flag in ('--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                 '--disable-background-networking', '--disable-component-update', '--disable-sync',
                 '--window-size=1280,1600', f'--user-data-dir={profile}', *flags):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument('--no-sandbox')
    if download_dir:
        options.add_experimental_option('prefs', {
            'download.default_directory': str(download_dir),
            'download.prompt_for_download': False,
        })
    options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
    driver = webdriver.Chrome(options=options,
                              service=Service(find_program('SE_CHROMEDRIVER', ['chromedriver'])))
    driver.set_script_timeout(60)
    try:
        yield driver
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)


def wait_for(condition, timeout=30.0, what='a condition'):
    end = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError(f'timed out waiting for {what}')
        time.sleep(0.1)


def write_wav(path, channels, sample_rate):
    """A WAVE_FORMAT_IEEE_FLOAT file of equally long float32 channels, each
    given as its little-endian bytes."""
    count = len(channels)
    frames = len(channels[0]) // 4
    data = bytearray(frames * 4 * count)
    for c, raw in enumerate(channels):
        assert len(raw) == frames * 4
        for i in range(frames):
            at = (i * count + c) * 4
            data[at:at + 4] = raw[i * 4:i * 4 + 4]
    fmt = struct.pack('<HHIIHH', 3, count, sample_rate, sample_rate * 4 * count, 4 * count, 32)
    body = b'WAVE' + b'fmt ' + struct.pack('<I', len(fmt)) + fmt + b'data' + struct.pack('<I', len(data)) + bytes(data)
    Path(path).write_bytes(b'RIFF' + struct.pack('<I', len(body)) + body)


def toml_value(v):
    if isinstance(v, bool):
        return 'true' if v else 'false'
    if isinstance(v, (int, float)):
        return repr(v)
    return '"' + str(v).replace('\\', '\\\\').replace('"', '\\"') + '"'


def modhost_run(module, sample_rate, frames, pins, wav_inputs, pin_count, files, work):
    """Runs build/native/modhost with the named pins at frame 0 and the
    inputs `wav_inputs` ({pin name: float32 bytes}) streaming from a WAV
    file; `files` ({file name: bytes}) are in the run directory first.
    Answers {output name: float32 bytes}, the outputs in pin order, and
    the files after the run."""
    work = Path(work)
    out = work / 'out'
    out.mkdir(parents=True, exist_ok=True)
    for name, data in files.items():
        (out / name.lstrip('/')).write_bytes(data)
    names = list(wav_inputs)
    lines = [f'sample_rate = {sample_rate}', 'block_size = 128', f'frames = {frames}',
             f'pin_count = {pin_count}', '[pins]']
    lines += [f'{toml_value(k)} = {toml_value(v)}' for k, v in pins.items()]
    lines.append('[signals]')
    if names:
        write_wav(work / 'in.wav', [wav_inputs[n] for n in names], sample_rate)
        lines += [f'{toml_value(n)} = {{ type = "wav", file = "in.wav", channel = {i + 1} }}'
                  for i, n in enumerate(names)]
    (work / 'scenario.toml').write_text('\n'.join(lines) + '\n')
    nb = Path(native_build())
    run = subprocess.run([str(nb / 'modhost'), 'run', str(nb / f'{module}.so'), str(work / 'scenario.toml'),
                          '-o', str(out), '--no-plot', '--raw-output', str(work / 'out.raw')],
                         capture_output=True, text=True, timeout=120)
    if run.returncode != 0:
        raise AssertionError(f'modhost failed ({run.returncode}):\n{run.stdout}\n{run.stderr}')
    return (work / 'out.raw').read_bytes(), {p.name: p.read_bytes() for p in out.iterdir() if p.suffix == '.txt'}
