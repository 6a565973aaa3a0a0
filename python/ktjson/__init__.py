"""Streaming JSON in fixed memory, over the ktpull reader and the ktemit writer.

Reading (source: bytes, bytearray, memoryview, str, a binary file object, or
an iterable of byte chunks):

    items(source, prefix)      the values at prefix ("item", "a.b.item")
    kvitems(source, prefix)    (key, value) of the objects at prefix
    parse(source)              (prefix, event, value) events
    basic_parse(source)        (event, value) events
    load(source) / loads(s)    the whole document

Keyword options: use_float (non-integers as float; the event and item
functions give decimal.Decimal by default, load/loads give float), strict
(True: standard JSON only; False: the reader's wider dialect), max_depth
(default 1024), buf_size (bytes asked from a file per read).

Writing: dump(obj, fp) / dumps(obj) with indent, separators, sort_keys,
ensure_ascii, allow_nan, skipkeys, default; Writer(fp) for documents written
value by value.
"""

from . import _ktjson


class JSONError(ValueError):
    """Malformed input: msg, and where: offset (bytes from the start of the
    input), line and column (from 1; None when not known)."""

    def __init__(self, msg, offset, line=-1, column=-1):
        self.msg = msg
        self.offset = offset
        self.line = line if line is not None and line >= 0 else None
        self.column = column if column is not None and column >= 0 else None
        where = "byte %d" % offset
        if self.line is not None:
            where = "line %d column %d (%s)" % (self.line, self.column, where)
        ValueError.__init__(self, "%s: %s" % (msg, where))

    # The names json.JSONDecodeError uses.
    @property
    def pos(self):
        return self.offset

    @property
    def lineno(self):
        return self.line

    @property
    def colno(self):
        return self.column

    def __reduce__(self):
        return (self.__class__, (self.msg, self.offset, self.line, self.column))


_ktjson._set_error_class(JSONError)

basic_parse = _ktjson.basic_parse
parse = _ktjson.parse
items = _ktjson.items
kvitems = _ktjson.kvitems
load = _ktjson.load
loads = _ktjson.loads
dump = _ktjson.dump
dumps = _ktjson.dumps
Writer = _ktjson.Writer

__all__ = ["JSONError", "basic_parse", "parse", "items", "kvitems", "load", "loads",
           "dump", "dumps", "Writer"]
__version__ = _ktjson.__version__
