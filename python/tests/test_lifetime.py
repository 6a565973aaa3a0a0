"""Iterators and writers whose source or sink refers back to them are freed
by the cyclic collector."""
import gc
import io
import weakref

import pytest

import ktjson


class _Chunks:
    """An iterable source that keeps a reference to whoever reads it."""

    def __init__(self):
        self.owner = None

    def __iter__(self):
        yield b'{"a": [1, 2'
        yield b', 3], "b": {"c": 4}}'


class _File(io.RawIOBase):
    def __init__(self):
        self.owner = None
        self.data = io.BytesIO(b'[{"a": 1}, {"a": 2}]')

    def readable(self):
        return True

    def readinto(self, b):
        return self.data.readinto(b)


@pytest.mark.parametrize("make", [
    lambda s: ktjson.basic_parse(s), lambda s: ktjson.parse(s),
    lambda s: ktjson.items(s, "item"), lambda s: ktjson.kvitems(s, "b"),
])
@pytest.mark.parametrize("source", [_Chunks, _File])
@pytest.mark.parametrize("started", [False, True])
def test_an_iterator_in_a_cycle_with_its_source_is_collected(make, source, started):
    src = source()
    it = make(src)
    src.owner = it
    if started:
        next(it, None)
    ref = weakref.ref(src)
    del it, src
    gc.collect()
    assert ref() is None


def test_an_iterator_whose_source_failed_is_collected():
    class Failing:
        def __iter__(self):
            yield b"[1,"
            raise OSError(self)   # the kept exception refers to the source

    src = Failing()
    it = ktjson.basic_parse(src)
    src.owner = it
    ref = weakref.ref(src)
    with pytest.raises(OSError):
        list(it)
    del it, src
    gc.collect()
    assert ref() is None


class _Sink(io.RawIOBase):
    def writable(self):
        return True

    def write(self, b):
        return len(b)


@pytest.mark.parametrize("link", ["sink", "default"])
def test_a_writer_in_a_cycle_is_collected(link):
    sink = _Sink()
    if link == "sink":
        w = ktjson.Writer(sink)
        sink.owner = w
    else:
        holder = []
        w = ktjson.Writer(sink, default=lambda o, h=holder: h)
        holder.append(w)
    w.open_array()
    w.value([1, 2])
    ref = weakref.ref(sink)
    del w, sink
    if link == "default":
        del holder   # the default's own reference keeps the cycle
    gc.collect()
    assert ref() is None
