"""Malformed input: the exception, its message and where it points."""
import io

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


def test_dialect_errors_give_the_byte():
    with pytest.raises(ktjson.JSONError) as caught:
        ktjson.loads("[1 2]", strict=False)
    assert caught.value.offset == 5 and caught.value.line is None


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
