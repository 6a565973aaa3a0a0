"""Malformed input: the exception, its message and where it points."""
import io
import json
import sys

import pytest

import ktjson

# (text, offset, line, column, words in the message)
CASES = [
    ("[1,2", 4, 1, 5, "ends inside an array"),
    ("[1,2]]", 5, 1, 6, "after the JSON text"),
    ('{"a": 1 "b": 2}', 8, 1, 9, "expected"),
    ("[1,\n 2,\n x]", 9, 3, 2, "expected a value"),
    ("[01]", 2, 1, 3, "leading zero"),
    ("", 0, 1, 1, "no JSON text"),
    ('"abc', 4, 1, 5, "string"),
    ('["\\q"]', 3, 1, 4, "escape"),
    ("[1,]", 3, 1, 4, "expected a value"),
    ("[tru]", 4, 1, 5, ""),
    ("{\"a\":1}\n\n  x", 11, 3, 3, "after the JSON text"),
    (b'["\xc3"]', 3, 1, 4, "UTF-8"),
    (b'["\xed\xa0\x80"]', 3, 1, 4, "UTF-8"),
    ("[1] [2]", 4, 1, 5, "after the JSON text"),
    ("[NaN]", 1, 1, 2, ""),
]


@pytest.mark.parametrize("text,offset,line,column,words", CASES)
def test_errors_and_their_positions(text, offset, line, column, words):
    for run in (lambda: ktjson.loads(text), lambda: list(ktjson.parse(text)),
                lambda: list(ktjson.items(text, "item")),
                lambda: list(ktjson.basic_parse([text[i:i + 1] for i in range(len(text))]))):
        with pytest.raises(ktjson.JSONError) as caught:
            run()
        error = caught.value
        assert isinstance(error, ValueError)
        assert (error.offset, error.line, error.column) == (offset, line, column), error
        assert words in error.msg
        assert error.pos == offset and error.lineno == line and error.colno == column


def test_events_before_the_error_are_delivered():
    events = ktjson.basic_parse(b'[1, "a", {"b": true}, x]')
    got = []
    with pytest.raises(ktjson.JSONError):
        for event in events:
            got.append(event)
    assert got == [("start_array", None), ("number", 1), ("string", "a"), ("start_map", None),
                   ("map_key", "b"), ("boolean", True), ("end_map", None)]


def test_a_value_cut_by_the_error_is_not_delivered():
    for text in ('["abc\\q"]', "[12x]", '{"key\x01": 1}'):
        got = []
        with pytest.raises(ktjson.JSONError):
            for event in ktjson.basic_parse(text):
                got.append(event)
        assert got in ([("start_array", None)], [("start_map", None)]), (text, got)


def test_errors_of_the_source_pass_through():
    def failing():
        yield b"[1,"
        raise OSError("disk gone")
    with pytest.raises(OSError, match="disk gone"):
        list(ktjson.items(failing(), "item"))

    class Broken(io.RawIOBase):
        def readinto(self, b):
            raise RuntimeError("no read")
    with pytest.raises(RuntimeError, match="no read"):
        ktjson.load(Broken())


def test_wrong_sources_and_types():
    with pytest.raises(TypeError):
        ktjson.loads(12)
    with pytest.raises(TypeError):
        list(ktjson.parse(12))
    with pytest.raises(TypeError):
        list(ktjson.parse([1, 2]))


# What the dialect reads past is still a fault: the reader's words and the
# byte where it found it, however the source cuts the input.
DIALECT_FAULTS = [
    ('["a" "b"]', 5, "expected ','"),
    ("[1 2]", 3, "expected ','"),
    ('{"a" 1}', 5, "expected ':'"),
    ("1 2", 2, "after the top-level value"),
    ('"a"x', 3, "after the top-level value"),
    ("[1,\x002]", 3, "NUL byte"),
    ('["ab\x00cd"]', 4, "NUL byte"),
    ('["abc', 5, "ends inside a string"),
    # A second sign: no number, at the number's first byte.
    ("[--5]", 1, "--5 is no number"),
    ("[1, -+5]", 4, "-+5 is no number"),
    ("[-\n-5]", 1, "-\n-5 is no number"),
]


@pytest.mark.parametrize("text,offset,words", DIALECT_FAULTS)
def test_dialect_faults_raise_with_the_readers_byte(text, offset, words):
    for run in (lambda: ktjson.loads(text, strict=False),
                lambda: list(ktjson.items(text, "item", strict=False)),
                lambda: list(ktjson.basic_parse(list(text), strict=False))):
        with pytest.raises(ktjson.JSONError) as caught:
            run()
        error = caught.value
        assert (error.offset, error.line) == (offset, None), error
        assert words in error.msg


# A value is delivered when it is whole and the fault lies beyond it, a value
# that holds the fault is not, whatever the source's chunks.
@pytest.mark.parametrize("text,events", [
    ('["a" "b"]', [("start_array", None), ("string", "a")]),
    ("[1, 2, 3, \x00]", [("start_array", None), ("number", 1), ("number", 2), ("number", 3)]),
    ('["ab\x00cd", 1]', [("start_array", None)]),
    ('["ab', [("start_array", None)]),
])
def test_dialect_values_before_a_fault_whatever_the_chunks(text, events):
    for source in (text, list(text), [text[:-1], text[-1:]]):
        got = []
        with pytest.raises(ktjson.JSONError):
            for event in ktjson.basic_parse(source, strict=False):
                got.append(event)
        assert got == events, source


@pytest.fixture
def long_integers():
    # Python's own limit on the digits of int(str) stays out of the way.
    if not hasattr(sys, "set_int_max_str_digits"):
        yield
        return
    limit = sys.get_int_max_str_digits()
    sys.set_int_max_str_digits(0)
    yield
    sys.set_int_max_str_digits(limit)


DIGITS = "7" * 20000   # longer than the reader's block at the default max_depth
KEY = "k" * 4000


# What the reader's area cannot hold stops the walk: an error, never a
# shorter number or key. (offsets: where the reader may place the fault)
@pytest.mark.parametrize("text,offsets,words", [
    (DIGITS, range(0, 1), "no room in the area for a number"),
    ("[%s]" % DIGITS, range(1, 2), "no room in the area for a number"),
    ('{"a":%s}' % DIGITS, range(5, 6), "no room in the area for a number"),
    # Five nested members with 4000-byte keys: the open containers' keys
    # fill the area before the fifth key is whole (placed at its quote).
    ('{"%s":' % KEY * 5 + "1" + "}" * 5, [4 * 4004 + 1], "no room in the area for a key"),
], ids=["number", "number-in-array", "number-in-object", "nested-long-keys"])
@pytest.mark.parametrize("strict", [True, False])
def test_no_room_raises(long_integers, text, offsets, words, strict):
    for run in (lambda: ktjson.loads(text, strict=strict),
                lambda: list(ktjson.parse(text, strict=strict))):
        with pytest.raises(ktjson.JSONError) as caught:
            run()
        assert caught.value.offset in offsets and words in caught.value.msg, caught.value


def test_what_the_area_holds_comes_whole(long_integers):
    digits = "7" * 16000
    assert ktjson.loads("[%s]" % digits) == [int(digits)]
    text = '{"%s":' % KEY * 4 + "1" + "}" * 4
    assert ktjson.loads(text) == json.loads(text)


def test_limits_are_errors_never_silent_cuts():
    with pytest.raises(ktjson.JSONError, match="key of more than"):
        ktjson.loads('{"%s": 1}' % ("k" * 5000))
    assert ktjson.loads('{"%s": 1}' % ("k" * 4000)) == {"k" * 4000: 1}
    with pytest.raises(ktjson.JSONError, match="nested deeper than 3"):
        ktjson.loads("[[[[1]]]]", max_depth=3)
    assert ktjson.loads("[[[1]]]", max_depth=3) == [[[1]]]


def test_a_source_that_calls_its_own_iterator_is_refused():
    holder = {}

    def source():
        yield b"[1, "
        next(holder["it"])
        yield b"2]"
    holder["it"] = ktjson.items(source(), "item")
    with pytest.raises(ValueError, match="already running"):
        list(holder["it"])


@pytest.mark.parametrize("strict", [True, False])
@pytest.mark.parametrize("opening,closing", [("[", "]"), ("[ ", "]"), ('{"a":', "}"), ("[\n", "]")])
@pytest.mark.parametrize("levels", [16300, 16301, 100000])
def test_deep_valid_input_reads_up_to_max_depth(strict, opening, closing, levels):
    text = opening * levels + "1" + closing * levels
    value = ktjson.loads(text, max_depth=levels, strict=strict)
    for _ in range(levels):
        value = value[0] if isinstance(value, list) else value["a"]
    assert value == 1
    with pytest.raises(ktjson.JSONError, match="deeper"):
        ktjson.loads(text, max_depth=levels - 1, strict=strict)


def test_the_deepest_max_depth_reads_a_million_levels():
    text = "[" * 10 ** 6 + "]" * 10 ** 6
    assert sum(1 for _ in ktjson.basic_parse(text, max_depth=16777216)) == 2 * 10 ** 6


class _RawFile(io.RawIOBase):
    """readinto gives back a count of its own choosing."""

    def __init__(self, counts, data=b'[1, 2, 3]'):
        self.counts = list(counts)
        self.data = data

    def readable(self):
        return True

    def readinto(self, b):
        count = self.counts.pop(0) if self.counts else 0
        if count is None or isinstance(count, int) and count <= 0:
            return count
        if count == "more":
            b[:] = (self.data * len(b))[:len(b)]
            return len(b) + 5
        n = min(len(b), len(self.data))
        b[:n] = self.data[:n]
        self.data = self.data[n:]
        return n


@pytest.mark.parametrize("counts,error", [
    (["more"], OSError),
    ([-1], OSError),
    ([-5], OSError),
    ([None], BlockingIOError),
    ([1, None], BlockingIOError),
])
@pytest.mark.parametrize("run", [lambda f: ktjson.load(f, buf_size=4), lambda f: list(ktjson.basic_parse(f, buf_size=4)),
                                 lambda f: list(ktjson.items(f, "item", buf_size=4))])
def test_a_readinto_count_outside_the_buffer_is_an_error(counts, error, run):
    with pytest.raises(error):
        run(_RawFile(counts))


def test_a_read_that_gives_none_is_an_error():
    class NonBlocking:
        def read(self, n):
            return None
    with pytest.raises(BlockingIOError):
        ktjson.load(NonBlocking())


# strict=False: the reader's verdict decides; one document is one value.
DIALECT_FAULTS = [
    ("1 2", 2, "input after the top-level value"),
    ('"a" "b"', 4, "input after the top-level value"),
    ("[1] x", 4, "input after the top-level value"),
    ('{"a" 1}', 5, "expected ':'"),
    ("1,2", 2, "extra data after the top-level value"),
    ("[1],[2]", 4, "extra data after the top-level value"),
    ('{"a":1} , {"a":2}', 10, "extra data after the top-level value"),
    ("[1]]", 3, "input after the top-level value"),
]


@pytest.mark.parametrize("text,offset,words", DIALECT_FAULTS)
@pytest.mark.parametrize("run", [
    lambda t: ktjson.loads(t, strict=False),
    lambda t: list(ktjson.basic_parse(t, strict=False)),
    lambda t: list(ktjson.parse(t, strict=False)),
    lambda t: list(ktjson.items(t, "", strict=False)),
    lambda t: list(ktjson.items([t[i:i + 1] for i in range(len(t))], "", strict=False)),
    lambda t: list(ktjson.kvitems(t, "", strict=False)),
])
def test_dialect_faults_after_the_value_are_the_readers(text, offset, words, run):
    with pytest.raises(ktjson.JSONError) as caught:
        run(text)
    assert (caught.value.offset, caught.value.line) == (offset, None)
    assert words in caught.value.msg
    with pytest.raises(json.JSONDecodeError):
        json.loads(text)


@pytest.mark.parametrize("text,strict,values", [
    ("1,2", False, [1, 2]),
    ("1 2", False, [1, 2]),
    ('{"a":1}\n{"a":2}\n', False, [{"a": 1}, {"a": 2}]),
    ("[1][2]", False, [[1], [2]]),
    ('{"a":1}\n{"a":2}\n', True, [{"a": 1}, {"a": 2}]),
    ("1 2 [3]", True, [1, 2, [3]]),
    ("", True, []),
])
def test_multiple_values_reads_a_stream(text, strict, values):
    for source in (text, [text[i:i + 1] for i in range(len(text))]):
        assert list(ktjson.items(source, "", strict=strict, multiple_values=True)) == values
    events = [e for e in ktjson.basic_parse(text, strict=strict, multiple_values=True)]
    assert len([e for e in events if e[0] in ("number", "start_map", "start_array")]) >= len(values)
    with pytest.raises(TypeError):
        ktjson.loads(text, multiple_values=True)


def test_multiple_values_still_stops_at_a_fault():
    with pytest.raises(ktjson.JSONError) as caught:
        list(ktjson.items("1 2 x", "", strict=False, multiple_values=True))
    assert caught.value.offset == 4
    with pytest.raises(ktjson.JSONError) as caught:
        list(ktjson.items("1 2 x", "", multiple_values=True))
    assert caught.value.offset == 4 and caught.value.line == 1
