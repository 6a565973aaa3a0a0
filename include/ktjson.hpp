/*
 * ktjson.hpp: the C++17 layer over ktpull and ktemit, header-only.
 *
 * Reader walks a document from a Source with checked, typed reads and
 * range-for iteration; Writer writes a document to a Sink and refuses what
 * would not be JSON. Failures are ktjson::Error: thrown by default, or
 * returned (Result<T>, error()) for code built without exceptions. The parts:
 *   ktjson/error.hpp   Error, errc, Where, Result<T>
 *   ktjson/io.hpp      Source, FileSource, DescriptorSource, MemorySource, StringSource,
 *                      Sink, FileSink, MemorySink, StringSink
 *   ktjson/reader.hpp  Reader, Entry, ReaderOptions
 *   ktjson/writer.hpp  Writer, Key, NumberText, WriterOptions
 *   ktjson/number.hpp  number texts as JSON, exact integers
 *   ktjson/copy.hpp    copy(): a value from a Reader to a Writer in one call
 */
#ifndef KTJSON_HPP
#define KTJSON_HPP

#if defined(_MSVC_LANG) ? _MSVC_LANG < 201703L : __cplusplus < 201703L
#error "ktjson.hpp needs C++17 or later (for example -std=c++17)"
#endif

#include "ktjson/copy.hpp"
#include "ktjson/error.hpp"
#include "ktjson/io.hpp"
#include "ktjson/number.hpp"
#include "ktjson/reader.hpp"
#include "ktjson/writer.hpp"

#endif /* KTJSON_HPP */
