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


DIGITS = "7" * 16302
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
