#!/usr/bin/python3
"""The queue's WebAssembly build in headless Chromium against the native
module library, in one run on one machine.

Serves the wasm build's site with this folder as its bench/ page on a free
local port, prepares the page's cases in headless Chromium through
chromedriver, then takes rounds in turn: one repetition of the native
benchmarks library/<frames>_frames/<pattern>/block_entry of module_bench, one
round of the page (window.seBench.round()), which side goes first changing
from round to round, so that both are timed under the same load of the
machine. It prints a table: each case's median time per block on both sides,
their ratio, and whether the Output checksums agree. The exit status
is 1 when a ratio exceeds the goal (1.5 at 128 and at 1024 frames) or an
Output differs, 2 when something could not be run.

Chromium and chromedriver are found on PATH, or given by the CHROMIUM and
CHROMEDRIVER environment variables.
"""
import argparse
import functools
import http.server
import json
import os
import platform
import shutil
import subprocess
import sys
import tempfile
import threading
from pathlib import Path

from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.chrome.service import Service

HERE = Path(__file__).resolve().parent
PATTERNS = ['steady_positive', 'steady_zero', 'edge_every_64', 'edge_every_2']
# Timed too, but there for the check of Output: the goal is on PATTERNS.
CHECK_ONLY = ['mixed_samples']
FRAME_COUNTS = [128, 1024]
GOAL = 1.5


def native_round(module_bench, min_time):
    """{(pattern, frames): (ns per block, Output checksum)}: one repetition of every case."""
    with tempfile.TemporaryDirectory() as scratch:
        out = Path(scratch) / 'native.json'
        command = [str(module_bench), '--benchmark_filter=^library/', '--benchmark_repetitions=1',
                   f'--benchmark_min_time={min_time}', f'--benchmark_out={out}',
                   '--benchmark_out_format=json']
        result = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if result.returncode not in (0, 1):  # 1: the suite's own goals, none of them measured here
            fail(f'{" ".join(command)} failed:\n{result.stderr}')
        report = json.loads(out.read_text())
    figures = {}
    for run in report['benchmarks']:
        parts = run['run_name'].split('/')  # library/<frames>_frames/<pattern>/block_entry/real_time
        if run['time_unit'] != 'ns':
            fail(f'{run["name"]} is timed in {run["time_unit"]}')
        if 'error_message' in run:
            fail(f'{run["name"]}: {run["error_message"]}')
        figures[(parts[2], int(parts[1].split('_')[0]))] = (run['real_time'], int(run['output_checksum']))
    return figures, report.get('context', {})


class SiteHandler(http.server.SimpleHTTPRequestHandler):
    """The site's files, and this folder's under /bench/."""

    extensions_map = {'.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
                      '.json': 'application/json', '.css': 'text/css', '': 'application/octet-stream'}

    def __init__(self, *args, site, **kwargs):
        self.site = site
        super().__init__(*args, directory=str(site), **kwargs)

    def translate_path(self, path):
        path = path.split('?', 1)[0].split('#', 1)[0]
        if path.startswith('/bench/'):
            name = path[len('/bench/'):]
            return str(HERE / name) if name in ('index.html', 'bench.js') else str(HERE / 'none')
        return super().translate_path(path)

    def log_message(self, *args):
        pass


def fail(message):
    print(f'web_bench.py: {message}', file=sys.stderr)
    sys.exit(2)


def find_program(variable, names):
    given = os.environ.get(variable)
    if given:
        return given
    for name in names:
        found = shutil.which(name)
        if found:
            return found
    fail(f'no {names[0]} on PATH (or set {variable})')


def median(values):
    ordered = sorted(values)
    middle = len(ordered) // 2
    return ordered[middle] if len(ordered) % 2 else (ordered[middle - 1] + ordered[middle]) / 2


def measure(module_bench, site, rounds, batch_seconds):
    """Both sides' times by case, round by round, their checksums, and what ran."""
    handler = functools.partial(SiteHandler, site=site)
    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    profile = tempfile.mkdtemp(prefix='se-bench-chromium-')
    driver = None
    native = {}
    browser = {}
    checksums = {'native': {}, 'wasm': {}}
    try:
        options = webdriver.ChromeOptions()
        options.binary_location = find_program('CHROMIUM', ['chromium', 'chromium-browser'])
        for flag in ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                     '--disable-background-networking', '--disable-component-update',
                     '--disable-sync', f'--user-data-dir={profile}']:
            options.add_argument(flag)
        if os.geteuid() == 0:
            options.add_argument('--no-sandbox')
        service = Service(find_program('CHROMEDRIVER', ['chromedriver']))
        driver = webdriver.Chrome(service=service, options=options)
        driver.set_script_timeout(600)
        url = f'http://127.0.0.1:{server.server_address[1]}/bench/index.html'
        driver.get(url)

        def page(call, *args):
            result = driver.execute_async_script(
                'const done = arguments[arguments.length - 1];'
                f'Promise.resolve().then(() => window.seBench.{call})'
                '.then((value) => done({value}), (error) => done({error: String(error && error.stack || error)}));',
                *args)
            if 'error' in result:
                fail(f'the page failed: {result["error"]}')
            return result['value']

        prepared = page('prepare({batchSeconds: arguments[0]})', batch_seconds)
        for case in prepared['cases']:
            checksums['wasm'][(case['pattern'], case['frames'])] = case['checksum']
        context = {}
        for r in range(rounds):
            for side in (('native', 'wasm') if r % 2 == 0 else ('wasm', 'native')):
                if side == 'native':
                    figures, context = native_round(module_bench, batch_seconds)
                    for key, (ns, checksum) in figures.items():
                        native.setdefault(key, []).append(ns)
                        checksums['native'][key] = checksum
                else:
                    for name, ns in page('round()').items():
                        pattern, frames = name.split('/')
                        browser.setdefault((pattern, int(frames)), []).append(ns)
            print(f'# round {r + 1} of {rounds}', flush=True)
        reports = page('finish()')
        version = driver.capabilities.get('browserVersion', '?')
    finally:
        if driver is not None:
            driver.quit()
        server.shutdown()
        server.server_close()
        shutil.rmtree(profile, ignore_errors=True)
    return native, browser, checksums, {'context': context, 'version': version, 'reports': reports}


def cpu_model():
    try:
        for line in Path('/proc/cpuinfo').read_text().splitlines():
            if line.startswith('model name'):
                return line.split(':', 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or '?'


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--module-bench', required=True, type=Path, help='the native module_bench')
    parser.add_argument('--site', required=True, type=Path, help="the wasm build's site folder")
    parser.add_argument('--rounds', type=int, default=12, help='rounds on each side')
    parser.add_argument('--batch-seconds', type=float, default=0.2, help='least time of a case in a round')
    args = parser.parse_args()
    wasm = args.site / 'modules' / 'Module' / 'module.wasm'
    if not wasm.is_file():
        fail(f'no {wasm}')
    if not args.module_bench.is_file():
        fail(f'no {args.module_bench}')

    try:
        native, browser, checksums, facts = measure(args.module_bench, args.site.resolve(), args.rounds,
                                                     args.batch_seconds)
    except (OSError, WebDriverException) as error:
        fail(f'could not run the browser: {error}')

    print(f'\n{cpu_model()}, {facts["context"].get("num_cpus", "?")} CPUs; Chromium {facts["version"]}; '
          f'median of {args.rounds} rounds of at least {args.batch_seconds} s a case on each side, '
          f'the two sides in turn\n')
    print('| case | frames | native ns/block | wasm ns/block | wasm / native | Output |')
    print('|---|---|---|---|---|---|')
    met = True
    worst = {frames: 0.0 for frames in FRAME_COUNTS}
    for frames in FRAME_COUNTS:
        for pattern in PATTERNS + CHECK_ONLY:
            key = (pattern, frames)
            if key not in native or key not in browser:
                print(f'| {pattern} | {frames} | not measured | | | |')
                met = False
                continue
            n, b = median(native[key]), median(browser[key])
            ratio = b / n
            ours, theirs = checksums['native'].get(key), checksums['wasm'].get(key)
            same = ours == theirs
            met = met and same
            if pattern in PATTERNS:
                worst[frames] = max(worst[frames], ratio)
                met = met and ratio <= GOAL
            print(f'| {pattern} | {frames} | {n:.1f} | {b:.1f} | {ratio:.2f} | '
                  f'{"same" if same else "DIFFERS (%08x / %08x)" % (ours or 0, theirs or 0)} |')
    print()
    for frames in FRAME_COUNTS:
        print(f'goal: wasm / native <= {GOAL} at {frames} frames ({", ".join(PATTERNS)}): '
              f'worst {worst[frames]:.2f}, {"met" if worst[frames] <= GOAL else "MISSED"}')
    same_everywhere = all(checksums['native'].get(key) == value for key, value in checksums['wasm'].items())
    print('Output of the first 64 blocks: ' + ('the same bits on both sides' if same_everywhere else 'DIFFERS'))
    print('\nfastest rounds (ns/block), native / wasm: ' + ', '.join(
        f'{p} {f}: {min(native[(p, f)]):.1f} / {min(browser[(p, f)]):.1f}'
        for f in FRAME_COUNTS for p in PATTERNS + CHECK_ONLY if (p, f) in native and (p, f) in browser))
    for text in sorted({report['text'] for report in facts['reports']}):
        print(f'module report: {text}')
    return 0 if met else 1


if __name__ == '__main__':
    sys.exit(main())
