"""Generated documents that reach the corners: nesting, long strings, big
numbers, every escape, keys that repeat and keys with dots."""
import json
import random

ESCAPES = '"\\/\b\f\n\r\t\x00\x01\x0b\x1f\x7f'


def every_escape():
    text = "".join(chr(c) for c in range(0, 0x80))
    return json.dumps({"ascii": text, "escaped": ESCAPES, "u": "\\u00e9 \\ud83d\\ude00",
                       "unicode": "é€\U0001F600\u2028\u2029\ufeff", "slash": "a/b"})


def raw_escapes():
    # Escapes written by hand in every form the grammar has, upper and lower case hex.
    return ('["\\"", "\\\\", "\\/", "\\b", "\\f", "\\n", "\\r", "\\t", "\\u0000", "\\u001F", '
            '"\\u00E9\\u00e9", "\\uD83D\\uDE00", "\\ud83d\\ude00", "x\\u0041y", "\\u20AC"]')


def deep(levels):
    return "[" * levels + '{"k":' * 3 + "1" + "}" * 3 + "]" * levels


def numbers():
    values = [0, -0, 1, -1, 9, 10, 2 ** 31, -2 ** 31, 2 ** 53 + 1, 2 ** 63 - 1, -2 ** 63, 2 ** 64,
              10 ** 15 - 1, -(10 ** 15 - 1), 10 ** 15, 10 ** 18 - 1, 10 ** 18, 10 ** 19, 10 ** 40, -(10 ** 100) - 7]
    floats = ["0.5", "-0.0", "1e5", "1E+5", "1e-5", "123.456e-7", "5e-324", "1.7976931348623157e308",
              "0.1", "2.5", "-1.25E-2", "3.141592653589793238462643383279", "1e400", "-1e400"]
    return "[" + ",".join([str(v) for v in values] + floats) + "]"


def long_strings():
    plain = "x" * 100000
    mixed = ("ab\\n\\u00e9é" * 20000)
    return '{"plain":"%s","mixed":"%s","key%s":1}' % (plain, mixed, "k" * 1000)


def records(count, seed=1):
    rnd = random.Random(seed)
    out = []
    for i in range(count):
        out.append({"id": i, "name": "n%d" % rnd.randrange(1000), "score": rnd.random() * 100,
                    "tags": ["t%d" % rnd.randrange(5) for _ in range(rnd.randrange(4))],
                    "nested": {"a.b": {"c": [i, {"d": None}]}, "ok": rnd.random() < 0.5},
                    "text": "é\"\\\n" * rnd.randrange(3), "": []})
    return json.dumps(records_wrap(out), indent=rnd.choice([None, 1, 2]))


def records_wrap(out):
    return {"meta": {"count": len(out)}, "items": out}


def many_places():
    # More objects at one depth under different prefixes than a prefix cache holds.
    record = {"k%d" % i: {"a": i, "b": {"c%d" % (i % 3): [i]}} for i in range(20)}
    return json.dumps({"r": [record] * 30, "": {"": {"x": 1}}})


def generated():
    """(name, text) pairs."""
    return [("escape", every_escape()), ("raw-escapes", raw_escapes()), ("deep", deep(400)),
            ("numbers", numbers()), ("long-strings", long_strings()), ("records", records(200)),
            ("empty-containers", '[[], {}, [[]], {"a": {}}, "", 0]'), ("scalar", '  "top" '),
            ("literals", "[true, false, null]"),
            ("many-places", many_places())]
