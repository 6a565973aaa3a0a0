"""dump/dumps read back by json, the same text as json where the two agree on
number forms, and the streaming Writer."""
import collections
import decimal
import io
import json
import math

import pytest

import ktjson
from documents import generated


def test_corpus_dumps_reads_back(corpus):
    value = json.loads(corpus)
    assert json.loads(ktjson.dumps(value)) == value
    assert json.loads(ktjson.dumps(value, indent=2, sort_keys=True)) == value
    assert json.loads(ktjson.dumps(value, ensure_ascii=True)) == value


@pytest.mark.parametrize("name,text", generated())
def test_generated_dumps_reads_back_and_matches_json_text(name, text):
    value = json.loads(text)
    assert json.loads(ktjson.dumps(value)) == value
    if name != "numbers":  # float texts may differ in form (1e+16 against 1e16), not in value
        options = [dict(), dict(indent=2), dict(indent="\t", sort_keys=True), dict(indent=0),
                   dict(ensure_ascii=True), dict(separators=(", ", ": ")), dict(indent=3, separators=(";", "=")) ]
        for o in options:
            # ktjson's defaults: compact, or ", " and ": " with an indent as json has them; UTF-8 as is.
            compact = (",", ": ") if "indent" in o else (",", ":")
            expected = json.dumps(value, **{"separators": compact, "ensure_ascii": False, **o})
            # json escapes DEL under ensure_ascii; the writer leaves that ASCII byte as it is.
            expected = expected.replace("\\u007f", "\x7f")
            assert ktjson.dumps(value, **o) == expected, o


def test_numbers_read_back_exactly():
    values = [0.1, 1.0, -0.0, 5e-324, 1.7976931348623157e308, 1e16, 1e15, 123456789.0, 2 ** 70, -2 ** 63,
              2 ** 63, True, False, None, 1.5e-7]
    text = ktjson.dumps(values)
    back = json.loads(text)
    assert back == values
    assert [type(v) for v in back] == [type(v) for v in values]
    assert math.copysign(1, back[2]) == -1


def test_special_floats_and_other_types():
    assert ktjson.dumps([math.inf, -math.inf, math.nan]) == "[Infinity,-Infinity,NaN]"
    with pytest.raises(ValueError):
        ktjson.dumps([math.nan], allow_nan=False)
    assert ktjson.dumps(decimal.Decimal("1.10")) == "1.10"
    assert ktjson.dumps((1, [2], collections.OrderedDict(a=1))) == '[1,[2],{"a":1}]'
    assert ktjson.dumps({1: 2, 2.5: 3, None: 4, False: 5}) == '{"1":2,"2.5":3,"null":4,"false":5}'
    with pytest.raises(TypeError):
        ktjson.dumps({(1,): 2})
    assert ktjson.dumps({(1,): 2, "a": 1}, skipkeys=True) == '{"a":1}'
    with pytest.raises(TypeError, match="not JSON serializable"):
        ktjson.dumps(object())
    assert ktjson.dumps({"s": {1, 2}}, default=sorted) == '{"s":[1,2]}'
    assert ktjson.dumps("\ud800x") == '"\\ud800x"'  # a lone surrogate as an escape
    assert ktjson.dumps("\x0b\x00\x1f\x7f") == '"\\u000b\\u0000\\u001f\x7f"'


def test_circular_references_are_refused():
    a = []
    a.append(a)
    with pytest.raises(ValueError, match="Circular"):
        ktjson.dumps(a)
    d = {}
    d["d"] = [d]
    with pytest.raises(ValueError, match="Circular"):
        ktjson.dumps(d)


def test_deep_values_are_written_without_recursion():
    value = []
    for _ in range(100000):
        value = [value]
    text = ktjson.dumps(value)
    assert text == "[" * 100001 + "]" * 100001


def test_dump_to_binary_and_text_files(corpus):
    value = json.loads(corpus)
    binary = io.BytesIO()
    ktjson.dump(value, binary)
    assert json.loads(binary.getvalue()) == value
    text = io.StringIO()
    ktjson.dump(value, text, indent=1)
    assert json.loads(text.getvalue()) == value


def test_writer_streams_a_document():
    out = io.BytesIO()
    with ktjson.Writer(out, indent=2) as w:
        w.open_object()
        w.value("ktjson", key="name")
        w.open_array(key="rows")
        for i in range(3):
            w.value({"i": i, "sq": i * i})
        w.close()
        w.open_object(key="empty")
        w.close()
        assert w.depth == 1
    expected = {"name": "ktjson", "rows": [{"i": i, "sq": i * i} for i in range(3)], "empty": {}}
    assert out.getvalue().decode() == json.dumps(expected, indent=2)


def test_writer_refuses_what_is_not_json():
    w = ktjson.Writer(io.StringIO())
    w.open_object()
    with pytest.raises(TypeError):
        w.value(1)           # a member needs a key
    w.open_array(key="a")
    with pytest.raises(TypeError):
        w.value(1, key="x")  # an element has none
    w.finish()
    with pytest.raises(ValueError):
        w.value(2)


def test_writer_output_larger_than_its_buffer_goes_out_in_pieces():
    class Sink(io.RawIOBase):
        def __init__(self):
            self.writes = []

        def writable(self):
            return True

        def write(self, b):
            self.writes.append(bytes(b))
            return len(b)

    sink = Sink()
    w = ktjson.Writer(sink)
    w.open_array()
    for i in range(200000):
        w.value("é%d" % i)
    w.finish()
    data = b"".join(sink.writes)
    assert len(sink.writes) > 10 and max(map(len, sink.writes)) < 200000
    assert json.loads(data) == ["é%d" % i for i in range(200000)]
    text = io.StringIO()
    w = ktjson.Writer(text)
    w.value(["é" * 100000, "€" * 100000])
    w.finish()
    assert json.loads(text.getvalue()) == ["é" * 100000, "€" * 100000]


def test_writer_writes_a_string_in_pieces():
    for ensure_ascii in (False, True):
        out = io.StringIO()
        w = ktjson.Writer(out, ensure_ascii=ensure_ascii)
        w.open_object()
        w.string("ab", key="k", last=False)
        w.string("é\n\U0001F600", last=False)
        with pytest.raises(ValueError, match="string is open"):
            w.value(1, key="x")
        w.string("cd" * 50000)
        w.value([1], key="after")
        w.finish()
        assert json.loads(out.getvalue()) == {"k": "abé\n\U0001F600" + "cd" * 50000, "after": [1]}
        assert out.getvalue().isascii() == ensure_ascii


class _Sink(io.RawIOBase):
    """A binary sink whose write may call back into the writer."""

    def __init__(self, during=None):
        self.data = bytearray()
        self.during = during
        self.refused = []

    def writable(self):
        return True

    def write(self, b):
        self.data += b
        if self.during:
            try:
                self.during()
            except ValueError as e:
                self.refused.append(str(e))
        return len(b)


@pytest.mark.parametrize("call", [
    lambda w: w.value("x"), lambda w: w.flush(), lambda w: w.finish(), lambda w: w.close(),
    lambda w: w.open_array(), lambda w: w.string("x"), lambda w: w.__init__(io.BytesIO()),
])
def test_writer_refuses_a_call_from_its_own_sink(call):
    holder = {}
    sink = _Sink(lambda: call(holder["w"]))
    w = holder["w"] = ktjson.Writer(sink)
    w.open_array()
    w.value("a" * 100000)
    w.finish()
    assert sink.refused and all("already running" in r for r in sink.refused)
    assert json.loads(bytes(sink.data)) == ["a" * 100000]


def test_writer_refuses_a_call_from_default():
    out = io.BytesIO()
    w = ktjson.Writer(out, default=lambda o: w.value("inner"))
    w.open_array()
    with pytest.raises(ValueError, match="already running"):
        w.value(object())
    w = ktjson.Writer(out, default=lambda o: [w.depth, 1])   # reading its state is harmless
    w.value(object())
    w.finish()
    assert out.getvalue() == b"[0,1]"


def test_writer_used_from_several_threads_writes_every_value(tmp_path):
    import threading
    path = tmp_path / "out.json"
    with open(path, "wb", buffering=0) as f:
        w = ktjson.Writer(f)
        w.open_array()

        def work(n):
            for i in range(300):
                w.value({"t": n, "s": "x" * (i * 997 % 100000), "l": list(range(i % 7))})
                if i % 10 == 0:
                    w.flush()

        threads = [threading.Thread(target=work, args=(n,)) for n in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        w.finish()
    values = json.loads(path.read_bytes())
    assert sorted(collections.Counter(v["t"] for v in values).items()) == [(n, 300) for n in range(4)]


class _Same:
    pass


@pytest.mark.parametrize("default", [
    lambda o: o,                 # the same object again
    lambda o: [o],               # inside what replaces it
    lambda o: {"k": [1, o]},
])
def test_default_that_gives_back_its_object_is_a_cycle(default):
    with pytest.raises(ValueError, match="Circular reference detected"):
        json.dumps([_Same()], default=default)
    with pytest.raises(ValueError, match="Circular reference detected"):
        ktjson.dumps([_Same()], default=default)


def test_default_may_meet_the_same_object_twice_side_by_side():
    p = _Same()
    assert ktjson.dumps([p, [p], {"a": p}], default=lambda o: 1) == '[1,[1],{"a":1}]'
    assert ktjson.dumps([p, p], default=lambda o: [1]) == "[[1],[1]]"
    with pytest.raises(RecursionError):
        ktjson.dumps(p, default=lambda o: _Same())   # a new object each time, without end
    w = ktjson.Writer(io.StringIO(), default=lambda o: o)
    w.open_array()
    with pytest.raises(ValueError, match="Circular"):
        w.value(p)
    w2 = ktjson.Writer(io.StringIO(), default=lambda o: 2)
    w2.value([p, p])             # a writer starts clean after a failed value


@pytest.mark.parametrize("call,error", [
    (lambda: ktjson.dumps([decimal.Decimal("sNaN")]), ValueError),
    (lambda: ktjson.dumps([decimal.Decimal("-sNaN")]), ValueError),
    (lambda: ktjson.dumps([1], indent=10 ** 30), OverflowError),
    (lambda: ktjson.dumps([1], indent=-10 ** 30), OverflowError),
    (lambda: ktjson.dumps([1], separators=(",",)), TypeError),
    (lambda: ktjson.dumps([1], separators=3), TypeError),
    (lambda: ktjson.dumps([1], separators=[",", 2]), TypeError),
])
def test_bad_options_and_values_raise_their_error(call, error):
    with pytest.raises(error):
        call()


def test_a_signalling_nan_writes_nothing_before_its_error():
    out = io.BytesIO()
    w = ktjson.Writer(out)
    w.open_array()
    with pytest.raises(ValueError):
        w.value(decimal.Decimal("sNaN"))
    w.flush()
    assert out.getvalue() == b"["
    assert ktjson.dumps([decimal.Decimal("NaN"), decimal.Decimal("-Infinity")]) == "[NaN,-Infinity]"


@pytest.mark.parametrize("separators", [[",", ":"], (",", ":"), [", ", ": "], iter(("; ", "="))])
def test_separators_as_any_pair(separators):
    value = {"a": [1, 2]}
    if not isinstance(separators, (list, tuple)):
        expected = '{"a"=[1; 2]}'
    else:
        expected = json.dumps(value, separators=separators)
    assert ktjson.dumps(value, separators=separators) == expected
