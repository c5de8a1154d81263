#!/usr/bin/python3
"""The queue's WebAssembly build in headless Chromium against the native
module library, in one run on one machine.

Runs the native benchmarks library/<frames>_frames/<pattern>/block_entry of
module_bench, then serves the wasm build's site with this folder as its
bench/ page on a free local port, runs window.seBench.run() there through
chromedriver, and prints a table: each case's median time per block on both
sides, their ratio, and whether the Output checksums agree. The exit status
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
from selenium.webdriver.chrome.service import Service

HERE = Path(__file__).resolve().parent
PATTERNS = ['steady_positive', 'steady_zero', 'edge_every_64', 'edge_every_2']
# Timed too, but there for the check of Output: the goal is on PATTERNS.
CHECK_ONLY = ['mixed_samples']
FRAME_COUNTS = [128, 1024]
GOAL = 1.5


def native_figures(module_bench, repetitions, min_time):
    """{(pattern, frames): {'median': ns, 'fastest': ns, 'checksum': int}} from module_bench."""
    with tempfile.TemporaryDirectory() as scratch:
        out = Path(scratch) / 'native.json'
        command = [str(module_bench), '--benchmark_filter=^library/',
                   f'--benchmark_repetitions={repetitions}', f'--benchmark_min_time={min_time}',
                   f'--benchmark_out={out}', '--benchmark_out_format=json']
        print('$', ' '.join(command), flush=True)
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
        report = json.loads(out.read_text())
    figures = {}
    for run in report['benchmarks']:
        parts = run['run_name'].split('/')  # library/<frames>_frames/<pattern>/block_entry/real_time
        key = (parts[2], int(parts[1].split('_')[0]))
        if run['time_unit'] != 'ns':
            fail(f'{run["name"]} is timed in {run["time_unit"]}')
        entry = figures.setdefault(key, {})
        # One repetition gives no aggregates: its one run is both figures.
        single = run.get('run_type') == 'iteration' and repetitions == 1
        if single or run.get('aggregate_name') == 'median':
            entry['median'] = run['real_time']
            entry['checksum'] = int(run['output_checksum'])
        if single or run.get('aggregate_name') == 'min':
            entry['fastest'] = run['real_time']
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


def browser_figures(site, rounds, batch_seconds):
    handler = functools.partial(SiteHandler, site=site)
    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    profile = tempfile.mkdtemp(prefix='se-bench-chromium-')
    driver = None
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
        driver.set_script_timeout(900)
        url = f'http://127.0.0.1:{server.server_address[1]}/bench/index.html'
        print(f'# {url}', flush=True)
        driver.get(url)
        result = driver.execute_async_script(
            'const done = arguments[arguments.length - 1];'
            'window.seBench.run({rounds: arguments[0], batchSeconds: arguments[1]})'
            '.then(done, (error) => done({error: String(error && error.stack || error)}));',
            rounds, batch_seconds)
        version = driver.capabilities.get('browserVersion', '?')
    finally:
        if driver is not None:
            driver.quit()
        server.shutdown()
        server.server_close()
        shutil.rmtree(profile, ignore_errors=True)
    if 'error' in result:
        fail(f'the page failed: {result["error"]}')
    figures = {(c['pattern'], c['frames']): {'median': c['medianNs'], 'fastest': c['fastestNs'],
                                             'checksum': c['checksum']} for c in result['cases']}
    return figures, version, result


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
    parser.add_argument('--rounds', type=int, default=12, help='repetitions on each side')
    parser.add_argument('--batch-seconds', type=float, default=0.2, help='least time of one repetition')
    args = parser.parse_args()
    wasm = args.site / 'modules' / 'Module' / 'module.wasm'
    if not wasm.is_file():
        fail(f'no {wasm}')

    native, context = native_figures(args.module_bench, args.rounds, args.batch_seconds)
    browser, version, result = browser_figures(args.site.resolve(), args.rounds, args.batch_seconds)

    print(f'\n{cpu_model()}, {context.get("num_cpus", "?")} CPUs; Chromium {version}; '
          f'median of {args.rounds} repetitions of at least {args.batch_seconds} s on each side\n')
    print('| case | frames | native ns/block | wasm ns/block | wasm / native | Output |')
    print('|---|---|---|---|---|---|')
    met = True
    worst = {frames: 0.0 for frames in FRAME_COUNTS}
    for frames in FRAME_COUNTS:
        for pattern in PATTERNS + CHECK_ONLY:
            n = native.get((pattern, frames))
            b = browser.get((pattern, frames))
            if n is None or b is None:
                print(f'| {pattern} | {frames} | not measured | | | |')
                met = False
                continue
            ratio = b['median'] / n['median']
            same = n['checksum'] == b['checksum']
            met = met and same
            if pattern in PATTERNS:
                worst[frames] = max(worst[frames], ratio)
                met = met and ratio <= GOAL
            print(f'| {pattern} | {frames} | {n["median"]:.1f} | {b["median"]:.1f} | {ratio:.2f} | '
                  f'{"same" if same else "DIFFERS (%08x / %08x)" % (n["checksum"], b["checksum"])} |')
    print()
    for frames in FRAME_COUNTS:
        print(f'goal: wasm / native <= {GOAL} at {frames} frames ({", ".join(PATTERNS)}): '
              f'worst {worst[frames]:.2f}, '
              f'{"met" if worst[frames] <= GOAL else "MISSED"}')
    print('Output of the first 64 blocks: ' +
          ('the same bits on both sides' if all(native.get(k, {}).get('checksum') ==
                                                browser.get(k, {}).get('checksum') for k in browser)
           else 'DIFFERS'))
    print('\nfastest repetitions (ns/block), native / wasm: ' + ', '.join(
        f'{p} {f}: {native[(p, f)]["fastest"]:.1f} / {browser[(p, f)]["fastest"]:.1f}'
        for f in FRAME_COUNTS for p in PATTERNS + CHECK_ONLY if (p, f) in native and (p, f) in browser))
    for report in {r['text'] for r in result['reports']}:
        print(f'module report: {report}')
    return 0 if met else 1


if __name__ == '__main__':
    sys.exit(main())
