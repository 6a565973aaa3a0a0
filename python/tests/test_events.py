"""Events and items against ijson (its yajl2_c backend where present), and the
same results whatever the chunks a source delivers."""
import io

import pytest

import ktjson
from documents import generated, records

ijson = pytest.importorskip("ijson")
try:
    from ijson.backends import yajl2_c as peer
except ImportError:  # pragma: no cover - the pure backend gives the same events
    from ijson.backends import python as peer


def chunked(data, size):
    return [data[i:i + size] for i in range(0, len(data), size)]


def test_corpus_events_match_ijson(corpus):
    assert list(ktjson.basic_parse(corpus)) == list(peer.basic_parse(io.BytesIO(corpus)))
    assert list(ktjson.parse(corpus)) == list(peer.parse(io.BytesIO(corpus)))
    assert list(ktjson.parse(corpus, use_float=True)) == list(peer.parse(io.BytesIO(corpus), use_float=True))


PREFIXES = {
    "twitter.json": ["statuses.item", "statuses.item.user", "statuses.item.entities.hashtags.item",
                     "search_metadata", "statuses.item.id", "nothing"],
    "citm_catalog.json": ["events", "performances.item", "performances.item.seatCategories.item.areas",
                          "areaNames", "topicNames"],
    "canada.json": ["features.item.geometry.coordinates.item", "features.item.properties", "type"],
}


def test_corpus_items_and_kvitems_match_ijson(request, corpus):
    name = request.node.callspec.params["corpus"]
    for prefix in PREFIXES[name]:
        assert list(ktjson.items(corpus, prefix)) == list(peer.items(io.BytesIO(corpus), prefix)), prefix
        assert list(ktjson.kvitems(corpus, prefix)) == list(peer.kvitems(io.BytesIO(corpus), prefix)), prefix


@pytest.mark.parametrize("name,text", generated())
def test_generated_events_match_ijson(name, text):
    data = text.encode()
    assert list(ktjson.parse(data)) == list(peer.parse(io.BytesIO(data)))


def test_prefixes_with_dots_and_empty_keys_as_ijson_makes_them():
    data = b'{"a.b": {"c": 1}, "a": {"b": {"c": 2}}, "": {"": [3]}, "x": [[4], {"item": 5}]}'
    for prefix in ["a.b.c", "a.b", "", ".", "x.item.item", "x.item.item", "x.item", "a"]:
        assert list(ktjson.items(data, prefix)) == list(peer.items(io.BytesIO(data), prefix)), prefix
        assert list(ktjson.kvitems(data, prefix)) == list(peer.kvitems(io.BytesIO(data), prefix)), prefix


DOCUMENT = (records(30, seed=7) + "\n").encode()
TRICKY = ('{"k\\u00e9y\\n": ["\\ud83d\\ude00\\u0041", 123456789012, -1.5e-300, 0.000001, "' + "z" * 300 +
          '", {"\\"q\\"": [true, false, null, 1e5, -0]}], "long' + "k" * 200 + '": "\\\\\\/\\b"}').encode()


@pytest.mark.parametrize("size", range(1, 32))
def test_chunked_sources_give_the_same_results(size):
    for data in (DOCUMENT, TRICKY):
        whole = list(ktjson.parse(data))
        assert list(ktjson.parse(chunked(data, size))) == whole
        assert list(ktjson.parse(io.BytesIO(data), buf_size=size)) == whole
        assert list(ktjson.items(chunked(data, size), "items.item")) == list(ktjson.items(data, "items.item"))
        assert ktjson.load(iter(chunked(data, size))) == ktjson.loads(data)


def test_sources_of_every_kind():
    data = b'{"a": [1, "x"]}'
    expected = list(ktjson.parse(data))
    for source in (data, bytearray(data), memoryview(data), data.decode(), io.BytesIO(data),
                   io.StringIO(data.decode()), iter([data[:5], b"", data[5:]]), [data.decode()]):
        assert list(ktjson.parse(source)) == expected, source


def test_stopping_early_does_not_read_the_rest():
    def endless():
        yield b"["
        while True:
            yield b'{"a": 1},'
    it = ktjson.items(endless(), "item.a")
    assert [next(it) for _ in range(1000)] == [1] * 1000
    del it  # must not drain the endless source
