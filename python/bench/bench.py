#!/usr/bin/env python3
"""Speed of the ktjson Python package beside ijson (yajl2_c backend), json.loads
and json.dumps, on the benchmark corpus and a generated 200 MB document.

    python3 python/bench/bench.py [--corpus DIR] [--runs N] [--big-mb MB] [--quick]

Each figure is the median of N runs; the contenders of one row run in turn
within each round, so both see the same machine load. Reading goes through
io.BytesIO for both readers; every event or item is consumed by the same loop.
Prints a Markdown report.
"""
import argparse
import datetime
import io
import json
import os
import pathlib
import platform
import random
import statistics
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))  # the package built in place, unless installed

import ktjson  # noqa: E402

try:
    from ijson.backends import yajl2_c as ijson_c
except ImportError:  # pragma: no cover
    ijson_c = None

PREFIXES = {"twitter.json": "statuses.item", "citm_catalog.json": "performances.item",
            "canada.json": "features.item.geometry.coordinates.item", "big.json": "item"}


def find_corpus(given):
    for candidate in (given, os.environ.get("KTJSON_CORPUS"), HERE.parent.parent.parent / "shared" / "corpus"):
        if candidate and pathlib.Path(candidate, "twitter.json").is_file():
            return pathlib.Path(candidate)
    sys.exit("bench.py: no corpus found (--corpus DIR)")


def big_document(megabytes):
    """An array of varied records: strings with escapes and UTF-8, integers,
    floats, booleans, nulls, nested objects and arrays."""
    rnd = random.Random(42)
    words = ["alpha", "beta", "gamma", "delta", "Grüße", "naïve", "tab\there", "quote\"d", "東京", "😀"]
    records = []
    for i in range(4000):
        records.append({
            "id": i * 7919, "name": " ".join(rnd.choice(words) for _ in range(rnd.randrange(1, 6))),
            "score": round(rnd.uniform(-1000, 1000), rnd.randrange(1, 8)), "count": rnd.randrange(10 ** 9),
            "active": rnd.random() < 0.5, "parent": None if rnd.random() < 0.3 else rnd.randrange(1000),
            "tags": [rnd.choice(words) for _ in range(rnd.randrange(5))],
            "point": {"x": rnd.random(), "y": rnd.random(), "label": rnd.choice(words)},
            "history": [[rnd.randrange(100), rnd.random()] for _ in range(rnd.randrange(4))],
        })
    chunk = json.dumps(records, ensure_ascii=False)[1:-1].encode()
    count = max(1, megabytes * 1_000_000 // len(chunk))
    return b"[" + b",".join([chunk] * count) + b"]"


def consume(iterator):
    for _ in iterator:
        pass


def measure(runs, contenders):
    """contenders: {name: function}; returns {name: median seconds}."""
    times = {name: [] for name in contenders}
    for _ in range(runs):
        for name, fn in contenders.items():
            start = time.perf_counter()
            fn()
            times[name].append(time.perf_counter() - start)
    return {name: statistics.median(t) for name, t in times.items()}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--corpus")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--big-mb", type=int, default=200)
    parser.add_argument("--quick", action="store_true", help="3 runs, a 20 MB big document")
    args = parser.parse_args()
    if args.quick:
        args.runs, args.big_mb = 3, 20
    if ijson_c is None:
        sys.exit("bench.py: ijson's yajl2_c backend is missing (Debian: python3-ijson)")

    corpus = find_corpus(args.corpus)
    documents = [(name, (corpus / name).read_bytes()) for name in ("twitter.json", "citm_catalog.json", "canada.json")]
    documents.append(("big.json", big_document(args.big_mb)))

    print("# ktjson for Python: speed beside ijson (yajl2_c), json.loads and json.dumps\n")
    print("%s UTC, Python %s, %s, %d CPUs; median of %d interleaved runs; MB = 10^6 bytes.\n" % (
        datetime.datetime.utcnow().strftime("%Y-%m-%d %H:%M"), platform.python_version(), platform.machine(),
        os.cpu_count(), args.runs))
    print("| document | MB | operation | peer | peer MB/s | ktjson MB/s | ratio |")
    print("|---|--:|---|---|--:|--:|--:|")
    summary = []
    for name, data in documents:
        mb = len(data) / 1e6
        prefix = PREFIXES[name]
        value = json.loads(data)
        rows = [
            ("parse", "ijson", lambda: consume(ijson_c.parse(io.BytesIO(data))),
             lambda: consume(ktjson.parse(io.BytesIO(data)))),
            ("parse, use_float", "ijson", lambda: consume(ijson_c.parse(io.BytesIO(data), use_float=True)),
             lambda: consume(ktjson.parse(io.BytesIO(data), use_float=True))),
            ("basic_parse", "ijson", lambda: consume(ijson_c.basic_parse(io.BytesIO(data))),
             lambda: consume(ktjson.basic_parse(io.BytesIO(data)))),
            ("items '%s'" % prefix, "ijson", lambda: consume(ijson_c.items(io.BytesIO(data), prefix)),
             lambda: consume(ktjson.items(io.BytesIO(data), prefix))),
            ("items, use_float", "ijson", lambda: consume(ijson_c.items(io.BytesIO(data), prefix, use_float=True)),
             lambda: consume(ktjson.items(io.BytesIO(data), prefix, use_float=True))),
            ("loads (bytes)", "json", lambda: json.loads(data), lambda: ktjson.loads(data)),
            ("dumps, same text", "json", lambda: json.dumps(value, ensure_ascii=False, separators=(",", ":")),
             lambda: ktjson.dumps(value)),
            ("dumps, each default", "json", lambda: json.dumps(value), lambda: ktjson.dumps(value)),
            ("dumps, indent=2", "json", lambda: json.dumps(value, indent=2, ensure_ascii=False),
             lambda: ktjson.dumps(value, indent=2)),
        ]
        runs = args.runs if mb < 50 else max(1, min(args.runs, 3))
        for operation, peer, peer_fn, kt_fn in rows:
            t = measure(runs, {"peer": peer_fn, "ktjson": kt_fn})
            ratio = t["peer"] / t["ktjson"]
            print("| %s | %.1f | %s | %s | %.0f | %.0f | %.2fx |" % (
                name, mb, operation, peer, mb / t["peer"], mb / t["ktjson"], ratio), flush=True)
            summary.append((name, operation, ratio))
        del value
    print()
    print("Ratio = peer time / ktjson time (above 1: ktjson is faster). Output texts of the dumps rows: "
          "'same text' compares json's compact UTF-8 form, which ktjson writes by default; 'each default' "
          "compares json's default (', ' and ': ', ASCII escapes) with ktjson's.")


if __name__ == "__main__":
    main()
