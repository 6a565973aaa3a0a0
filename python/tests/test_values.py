"""Whole values: load/loads and items against the standard json module."""
import decimal
import io
import json
import math

import pytest

import ktjson
from documents import deep, generated


def chunks(data, size):
    return (data[i:i + size] for i in range(0, len(data), size))


def test_corpus_loads_matches_json(corpus):
    expected = json.loads(corpus)
    assert ktjson.loads(corpus) == expected
    assert ktjson.loads(corpus.decode()) == expected
    assert ktjson.load(io.BytesIO(corpus)) == expected
    assert ktjson.load(chunks(corpus, 4093)) == expected
    assert ktjson.load(io.BytesIO(corpus), buf_size=7) == expected


def test_corpus_items_at_the_top_is_the_document(corpus):
    expected = json.loads(corpus, parse_float=decimal.Decimal)
    assert list(ktjson.items(corpus, "")) == [expected]
    assert list(ktjson.items(corpus, "", use_float=True)) == [json.loads(corpus)]


@pytest.mark.parametrize("name,text", generated())
def test_generated_loads_matches_json(name, text):
    assert ktjson.loads(text) == json.loads(text)
    assert ktjson.loads(text.encode()) == json.loads(text)
    assert ktjson.loads(bytearray(text.encode())) == json.loads(text)
    assert ktjson.loads(memoryview(text.encode())) == json.loads(text)


def test_numbers_keep_their_kind_and_digits():
    text = "[12345678901234567890123456789, -0, 1.5, 1e2, -2.50, 0]"
    value = ktjson.loads(text)
    assert value == [12345678901234567890123456789, 0, 1.5, 100.0, -2.5, 0]
    assert [type(v) for v in value] == [int, int, float, float, float, int]
    # As ijson does: Decimal for non-integers unless use_float.
    items = next(ktjson.items(text, ""))
    assert items[2:5] == [decimal.Decimal("1.5"), decimal.Decimal("1e2"), decimal.Decimal("-2.50")]
    assert str(items[4]) == "-2.50"
    assert next(ktjson.items(text, "", use_float=True))[2:5] == [1.5, 100.0, -2.5]


def test_strings_of_any_length_and_escape():
    long = "a" * 3_000_000 + "é" + "\\n" * 1000
    value = ktjson.loads('["%s"]' % long)
    assert value == json.loads('["%s"]' % long)
    assert ktjson.loads('"' + "x" * 5_000_000 + '"') == "x" * 5_000_000


def test_deep_nesting_within_max_depth():
    text = deep(5000)
    value = ktjson.loads(text, max_depth=6000)
    for _ in range(5000):
        value = value[0]
    assert value == {"k": {"k": {"k": 1}}}
    with pytest.raises(ktjson.JSONError, match="nested deeper than 1024 levels"):
        ktjson.loads(text)


# Keys whole with their NUL bytes, and escaped lone surrogates kept as
# their code units in values and keys, as json gives them.
@pytest.mark.parametrize("text", [
    '{"a\\u0000b":1,"a\\u0000c":2}',
    '{"\\u0000":{"\\u0000\\u0000":[0]}}',
    '"a\\ud800b"',
    '["\\udc00", "x\\udbff", "\\udfff\\ud800", "\\ud83d\\ude00", "\\ud800\\u0041"]',
    '{"a\\ud800b": {"\\udfff": "\\udc00z"}, "\\ud800\\u0000": 1}',
    '["' + "x" * 70000 + '\\ud800é"]',
], ids=["nul-keys", "nul-keys-nested", "surrogate", "surrogates", "surrogate-keys", "long-string"])
def test_nul_keys_and_lone_surrogates_as_json_gives_them(text):
    expected = json.loads(text)
    assert ktjson.loads(text) == expected
    assert ktjson.loads(text, strict=False) == expected
    assert list(ktjson.items(text, "")) == [expected]
    assert list(ktjson.items(list(chunks(text, 3)), "")) == [expected]
    if isinstance(expected, dict):
        assert list(ktjson.kvitems(text, "")) == list(expected.items())
        assert [v for p, e, v in ktjson.parse(text) if e == "map_key" and p == ""] == list(expected)


@pytest.mark.parametrize("text,prefix,expected", [
    ('{"a\\u0000b":{"x":1},"a\\u0000c":{"x":2}}', "a\x00c.x", [2]),
    ('{"a\\ud800":{"x":1},"a":{"x":2}}', "a\ud800.x", [1]),
])
def test_prefixes_find_nul_and_surrogate_keys(text, prefix, expected):
    assert list(ktjson.items(text, prefix)) == expected


def test_bytes_not_utf8_stay_escaped_beside_lone_surrogates():
    # The dialect passes bytes that are not UTF-8: each stays a lone
    # surrogate of its own (surrogateescape), beside an escaped surrogate.
    assert ktjson.loads(b'["\xc3x", "\\ud800\xc3"]', strict=False) == ["\udcc3x", "\ud800\udcc3"]


def test_duplicate_keys_keep_the_last_as_json_does():
    assert ktjson.loads('{"a":1,"a":2}') == {"a": 2}


def test_byte_order_mark_at_the_start_is_ignored():
    assert ktjson.loads(b"\xef\xbb\xbf[1]") == [1]
    assert list(ktjson.items([b"\xef\xbb", b"\xbf[1]"], "item")) == [1]


@pytest.mark.parametrize("text,expected", [
    ("[017, +5, 0x1F]", [17, 5, 31]),
    ("[1,,2,]", [1, 2]),
    ("# comment\n[1]", [1]),
    ("{'a': 1}".replace("'", '"'), {"a": 1}),
    ("[TRUE, nil]", [True, None]),
    ('["\\q\\x41"]', ["qA"]),
])
def test_dialect_on_request(text, expected):
    assert ktjson.loads(text, strict=False) == expected


# Each number of the dialect is what its JSON form is, by the reader's
# library (KTRNumberJson), alike in every function: a form with a point is
# float or Decimal, digits alone int; an infinity or a not-a-number float.
DIALECT_NUMBERS = [
    ("+5", 5, 5),
    ("0x1A", 26, 26),
    ("5.", 5.0, decimal.Decimal("5.0")),
    ("-.5", -0.5, decimal.Decimal("-0.5")),
    ("- 5", -5, -5),
    ("017", 17, 17),
    ("0x1p3", 8, 8),
    ("0x1.4p1", 2.5, decimal.Decimal("2.5")),
    ("0x1p60", 1152921504606846976.0, decimal.Decimal("1.152921504606847e+18")),
    ("0x10000000000000001", 18446744073709551617, 18446744073709551617),
    ("1e999", float("inf"), decimal.Decimal("1e999")),
    ("-inf", float("-inf"), float("-inf")),
    ("0x1p1024", float("inf"), float("inf")),
    ("-0x1p1024", float("-inf"), float("-inf")),
]


@pytest.mark.parametrize("text,as_float,as_decimal", DIALECT_NUMBERS)
def test_dialect_numbers_are_their_json_form(text, as_float, as_decimal):
    document = "[" + text + "]"
    loaded = ktjson.loads(document, strict=False)[0]
    assert loaded == as_float and type(loaded) is type(as_float)
    for use_float, expected in ((True, as_float), (False, as_decimal)):
        item = next(ktjson.items(document, "item", strict=False, use_float=use_float))
        assert item == expected and type(item) is type(expected)
        events = list(ktjson.parse(document, strict=False, use_float=use_float))
        assert events[1] == ("item", "number", item)
        assert type(events[1][2]) is type(expected)
    # The same whichever way the input arrives.
    assert ktjson.loads(document.encode(), strict=False)[0] == loaded
    assert next(ktjson.items(list(document), "item", strict=False, use_float=True)) == loaded


def test_dialect_not_a_number_is_a_float_nan():
    for value in (ktjson.loads("[-nan]", strict=False)[0],
                  next(ktjson.items("[nan(1)]".replace("nan", "+nan"), "item", strict=False))):
        assert type(value) is float and math.isnan(value)
