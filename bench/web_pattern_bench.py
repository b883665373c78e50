#!/usr/bin/python3
"""The page's pattern at 3840 x 2160 in headless Chromium against the native command line's render.

Usage: bench/web_pattern_bench.py WEB_DIR RINGTIDE [--runs N] [--pattern-bench build/test/bench/pattern_bench]

Prints medians and the fastest of N runs (default 9) of:
  native    `Ringtide --size 3840x2160 --format pgm --output /dev/null`, the whole
            process (start, compute on every core, writing), wall time;
  compute   with --pattern-bench, its Render benchmark at 3840 x 2160: what the
            command line computes, on every core, without the process and the file;
  wasm      the page's module computing the pattern's grey bytes (one thread);
  page      what the page does to show it: the pattern as RGBA in the module
            and putImageData into a canvas of that size.
A measurement, not a test: it passes or fails nothing.
"""
import argparse
import functools
import http.server
import json
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

WIDTH, HEIGHT = 3840, 2160


def native_times(ringtide, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run([ringtide, '--size', f'{WIDTH}x{HEIGHT}', '--gamma', '2.2', '--format', 'pgm', '--output', '/dev/null'],
                       check=True)
        times.append((time.perf_counter() - start) * 1000)
    return times


def compute_times(pattern_bench, runs):
    with tempfile.NamedTemporaryFile(suffix='.json') as out:
        subprocess.run([pattern_bench, '--benchmark_filter=^Render/3840/2160', f'--benchmark_out={out.name}',
                        '--benchmark_out_format=json', f'--benchmark_repetitions={runs}', '--benchmark_min_time=0.05'],
                       check=True, capture_output=True)
        runs = [b for b in json.load(out)['benchmarks'] if b.get('run_type') == 'iteration']
    scale = {'ms': 1, 'us': 1e-3, 'ns': 1e-6, 's': 1e3}
    return [b['real_time'] * scale[b['time_unit']] for b in runs]


# Runs in the page: imports its module and times its two paths, each after one warm-up call.
PAGE_SCRIPT = """
const [runs, width, height, done] = arguments;
const ringtide = await import('./ringtide.js');
const canvas = new OffscreenCanvas(width, height);
const context = canvas.getContext('2d');
const time = (work) => {
  work();
  const out = [];
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    work();
    out.push(performance.now() - start);
  }
  return out;
};
const wasm = time(() => ringtide.patternBytes(width, height, '2.2'));
const page = time(() => {
  context.putImageData(ringtide.patternImage(width, height, '2.2'), 0, 0);
  context.getImageData(0, 0, 1, 1);  // waits for the canvas to take the pixels
});
done({wasm, page});
"""


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      '.wasm': 'application/wasm', '.js': 'text/javascript'}

    def log_message(self, *args):
        pass


def page_times(web_dir, runs):
    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), functools.partial(QuietHandler, directory=web_dir))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    options = webdriver.ChromeOptions()
    options.binary_location = '/usr/bin/chromium'
    for argument in ['--headless=new', '--no-sandbox', '--disable-dev-shm-usage', '--window-size=800,600']:
        options.add_argument(argument)
    driver = webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=options)
    try:
        driver.set_script_timeout(300)
        driver.get(f'http://127.0.0.1:{server.server_address[1]}/')
        return driver.execute_async_script(
            'const done = arguments[arguments.length - 1];'
            f'(async () => {{ {PAGE_SCRIPT} }})().catch((e) => done({{error: String(e)}}));',
            runs, WIDTH, HEIGHT)
    finally:
        driver.quit()
        server.shutdown()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('web_dir')
    parser.add_argument('ringtide')
    parser.add_argument('--runs', type=int, default=9)
    parser.add_argument('--pattern-bench', help="the native pattern benchmark, for the command line's compute time alone")
    args = parser.parse_args()
    native = native_times(str(Path(args.ringtide).resolve()), args.runs)
    page = page_times(str(Path(args.web_dir).resolve()), args.runs)
    if 'error' in page:
        sys.exit(f"the page's benchmark failed: {page['error']}")
    rows = [('native command line (process)', native)]
    if args.pattern_bench:
        rows.append(('native compute (every core)', compute_times(args.pattern_bench, args.runs)))
    rows += [('wasm pattern bytes (one thread)', page['wasm']), ('page: RGBA and putImageData', page['page'])]
    print(f'The pattern at {WIDTH} x {HEIGHT}, gamma 2.2, {args.runs} runs each:')
    print(f"{'':34}{'median':>10}{'fastest':>10}")
    for name, times in rows:
        print(f'{name:34}{statistics.median(times):8.1f} ms{min(times):8.1f} ms')
    base_name, base = rows[1 if args.pattern_bench else 0][0], statistics.median(rows[1 if args.pattern_bench else 0][1])
    for name, times in rows[-2:]:
        print(f'{name}: {statistics.median(times) / base:.2f} times the median of {base_name}')


if __name__ == '__main__':
    main()
