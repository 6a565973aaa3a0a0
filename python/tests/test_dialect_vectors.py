"""The shared dialect vectors (tests/data/dialect_vectors.json): what the
package's strict=False reading gives for each, whole and in small chunks.

The same table is read by the C++ layer's and the tool's tests, so that the
hosts keep reading the dialect alike. A number without a JSON form (an infinity, a
not-a-number) is a float here, as the case's "value" writes it."""
import decimal
import json
import math
import pathlib

import pytest

import ktjson

TABLE = pathlib.Path(__file__).resolve().parent.parent.parent / "tests" / "data" / "dialect_vectors.json"
CASES = json.loads(TABLE.read_text(encoding="utf-8"))["cases"] if TABLE.is_file() else []


def case_id(case):
    return case["rule"]


def source_bytes(case):
    if "input_hex" in case:
        return bytes.fromhex(case["input_hex"])
    return case["input"].encode("utf-8")


def chunked(data, sizes=(1, 7, 2, 6, 3, 5, 4)):
    pieces, at, k = [], 0, 0
    while at < len(data):
        pieces.append(data[at:at + sizes[k % len(sizes)]])
        at += sizes[k % len(sizes)]
        k += 1
    return pieces


def same(got, expected):
    """Equal and of the same types all through: 5 is not 5.0, -0.0 is not
    0.0, NaN is NaN, members keep their order."""
    if type(got) is not type(expected):
        return False
    if isinstance(got, float):
        if math.isnan(expected):
            return math.isnan(got)
        return got == expected and math.copysign(1, got) == math.copysign(1, expected)
    if isinstance(got, list):
        return len(got) == len(expected) and all(same(g, e) for g, e in zip(got, expected))
    if isinstance(got, dict):
        return list(got) == list(expected) and all(same(got[k], expected[k]) for k in got)
    return got == expected


def expected_values(case, parse_float=float):
    """The top-level values the case reads as, as json gives them."""
    if "value" in case:
        return [json.loads(case["value"], parse_float=parse_float)]
    text = case["json"]
    return [json.loads(line, parse_float=parse_float) for line in text.split("\n")] if text else []


def options(case):
    return {"strict": False, "max_depth": case["max_depth"]} if "max_depth" in case else {"strict": False}


MISSING = "the dialect vectors are not here (%s): they come with a checkout, not with the package" % TABLE


@pytest.mark.parametrize("case", CASES or [pytest.param(None, marks=pytest.mark.skip(reason=MISSING))],
                         ids=case_id if CASES else None)
def test_dialect_vector(case):
    if "python" in case.get("known", {}):
        try:
            check(case)
        except (Exception, pytest.fail.Exception) as wrong:
            pytest.skip("known: %s (here %s)" % (case["known"]["python"], wrong))
        pytest.skip("known: %s (now as the table has it: the entry can go)" % case["known"]["python"])
    check(case)


def check(case):
    data = source_bytes(case)
    if "fault" in case and "value" not in case:
        for run in (lambda: ktjson.loads(data, **options(case)),
                    lambda: list(ktjson.items(data, "", **options(case))),
                    lambda: list(ktjson.items(chunked(data), "", **options(case))),
                    lambda: list(ktjson.basic_parse(chunked(data, (1,)), **options(case)))):
            with pytest.raises(ktjson.JSONError) as caught:
                run()
            # The reader's verdict places its faults by byte alone.
            assert isinstance(caught.value, ValueError) and caught.value.line is None
            assert caught.value.offset == case["offset"], (case["rule"], caught.value)
        return
    # Values, also where the writing hosts have a fault of no JSON form: the
    # float that the case's value writes.
    expected = expected_values(case)
    # Several top-level values are a stream: read with multiple_values.
    stream = {"multiple_values": True} if len(expected) != 1 else {}
    for source in (data, chunked(data)):
        got = list(ktjson.items(source, "", use_float=True, **options(case), **stream))
        assert same(got, expected), (case["rule"], got)
    got = list(ktjson.items(chunked(data), "", **options(case), **stream))
    assert same(got, expected_values(case, decimal.Decimal)), (case["rule"], got)
    # loads takes one document of one value, as json.loads does.
    if len(expected) == 1:
        assert same(ktjson.loads(data, **options(case)), expected[0]), case["rule"]
