"""Memory stays flat whatever the size of the document or of one string: a
generated 1 GiB document through items and basic_parse and a 256 MiB string
through parse, each in a fresh interpreter whose peak RSS is compared with
its own figure before the run."""
import os
import subprocess
import sys
import textwrap

import pytest

CHILD = textwrap.dedent("""
    import resource, sys, ktjson

    def peak():
        return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024

    def document(total):
        record = b'{"id": 1234567, "name": "record \\\\u00e9 %s", "tags": [1, 2.5, true, null], "o": {"k": "v"}},'
        chunk = b"".join(record % str(i).encode() for i in range(8000))
        yield b"["
        for _ in range(total // len(chunk)):
            yield chunk
        yield b'{"id": 0}]'

    def long_string(total):
        piece = b"x" * (1 << 20)
        yield b'["'
        for _ in range(total // len(piece)):
            yield piece
        yield b'"]'

    what = sys.argv[1]
    list(ktjson.items(document(1 << 22), "item.id"))  # warm up: the same paths, 4 MiB
    before = peak()
    if what == "items":
        count = sum(1 for _ in ktjson.items(document(1 << 30), "item.id"))
    elif what == "events":
        count = sum(1 for _ in ktjson.basic_parse(document(1 << 30)))
    else:
        count = 0
        for prefix, event, value in ktjson.parse(long_string(1 << 28)):
            if event == "string":
                count = len(value)
            del value
    print(count, before, peak())
""")

MIB = 1 << 20


def run(what):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    done = subprocess.run([sys.executable, "-c", CHILD, what], capture_output=True, text=True, env=env,
                          timeout=900)
    assert done.returncode == 0, done.stderr
    count, before, after = map(int, done.stdout.split())
    return count, before, after


@pytest.mark.parametrize("what", ["items", "events"])
def test_a_gigabyte_document_in_flat_memory(what):
    count, before, after = run(what)
    assert count > 1_000_000
    assert after - before < 16 * MIB, (before / MIB, after / MIB)


def test_a_256_mib_string_costs_its_own_size():
    count, before, after = run("string")
    assert count == 256 * MIB
    # The str itself (one byte per character) and nothing of the same order besides.
    assert after - before < 256 * MIB + 32 * MIB, (before / MIB, after / MIB)
