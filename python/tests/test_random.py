"""Random documents (valid and broken): strict reading accepts exactly what
json accepts and gives the same values, whole and in chunks, and never
fails with anything but JSONError."""
import json
import random
import re

import ktjson

SEEDS = [b'{"a":[1,2.5,"x\\n\\u00e9",true,null,{"b":-0.1e5}],"c":""}', b'[[],{},[[1]],{"k":{"m":[]}}]',
         b'"\\ud83d\\ude00\\\\"', b'-12345678901234567890', b'{"\xc3\xa9":"\xe2\x82\xac"}',
         b'[1e400, 0, -0, 1E-5, 1e-123456789012345678901]']
ALPHABET = b'[]{}:,"\\ 0123456789.eE+-tfnrul\x00\x01\xc3\xa9\xff\n\tux'
LONE_SURROGATE = re.compile("[\ud800-\udfff]")


def mutate(rnd):
    doc = bytearray(rnd.choice(SEEDS))
    for _ in range(rnd.randrange(1, 6)):
        op, pos = rnd.randrange(4), rnd.randrange(len(doc) + 1)
        if op == 0 and doc:
            del doc[min(pos, len(doc) - 1)]
        elif op == 1:
            doc[pos:pos] = bytes([rnd.choice(ALPHABET)])
        elif op == 2 and doc:
            doc[min(pos, len(doc) - 1)] = rnd.choice(ALPHABET)
        else:
            doc[pos:pos] = rnd.choice(SEEDS)
    return bytes(doc)


def outcome(read):
    try:
        return ("value", repr(read()))
    except ktjson.JSONError:
        return ("error",)


def test_random_documents_agree_with_json():
    rnd = random.Random(20261224)
    checked = 0
    for _ in range(20000):
        doc = mutate(rnd)
        try:
            value = json.loads(doc)
        except ValueError:
            expected = ("error",)
        else:
            if LONE_SURROGATE.search(json.dumps(value, ensure_ascii=False)):
                continue  # the reader drops unpaired surrogates (see the README)
            expected = ("value", repr(value))
        size = rnd.randrange(1, 9)
        chunks = [doc[i:i + size] for i in range(0, len(doc), size)]
        assert outcome(lambda: ktjson.loads(doc)) == expected, doc
        assert outcome(lambda: ktjson.load(chunks)) == expected, (doc, size)
        # The dialect reads anything without an exception of another kind.
        outcome(lambda: list(ktjson.parse(chunks, strict=False)))
        checked += 1
    assert checked > 15000
