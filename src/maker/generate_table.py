#!/usr/bin/python3
"""Turns the IEEE registry's CSV files into the C++ table of src/maker.

    generate_table.py --output FILE --function NAME [--date-file FILE] CSV...

Each CSV file has the registry's columns: Registry, Assignment, Organization
Name, Organization Address. The Registry column sets the prefix length
(MA-L 24 bits, MA-M 28, MA-S and the older IAB 36). The output defines
`const MakerTable& NAME()` (src/maker/maker_table.h): for each length the
sorted prefixes, split into their high part and low 12 bits, each with a
name number; the names once each, their common words replaced by codes.
The date is the day the registry was fetched: the Unix time in --date-file
(Debian's .lastupdate), else the newest modification time of the inputs.

A line that breaks the format stops the build with its file and line: a
wrong table is worse than none.
"""

import argparse
import bisect
import collections
import csv
import datetime
import io
import os
import re
import sys
import unicodedata

BITS = {"MA-L": 24, "MA-M": 28, "MA-S": 36, "IAB": 36}
HEADER = ["Registry", "Assignment", "Organization Name", "Organization Address"]
NAMES_PER_BLOCK = 16  # must match kNamesPerBlock of maker_table.cpp


class RegistryError(Exception):
    pass


def decode(data):
    """UTF-8 as the registry writes it; a line that is not UTF-8 is taken
    as Windows-1252, which older registry files used, so the table is always
    valid UTF-8."""
    if data.startswith(b"\xef\xbb\xbf"):
        data = data[3:]
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        return "".join(decode_line(line) for line in data.splitlines(keepends=True))


def decode_line(line):
    try:
        return line.decode("utf-8")
    except UnicodeDecodeError:
        return line.decode("cp1252", errors="replace")


def tidy(name):
    """One space between words: the registry has tabs, runs of spaces,
    no-break and other wide spaces, and line breaks inside quoted names.
    Controls and invisible format characters (zero-width spaces, byte order
    marks, direction marks) carry nothing in a name and are dropped."""
    kept = (" " if c.isspace() else "" if unicodedata.category(c) in ("Cc", "Cf") else c for c in name)
    return " ".join("".join(kept).split())


def read_registry(path):
    """Yields (bits, prefix, name) of each assignment in one CSV file."""
    with open(path, "rb") as f:
        text = decode(f.read())
    reader = csv.reader(io.StringIO(text, newline=""), strict=True)
    try:
        header = next(reader, None)
        if header is None or [h.strip() for h in header[:4]] != HEADER:
            raise RegistryError(f"{path}:1: the header is not {','.join(HEADER)}")
        for row in reader:
            where = f"{path}:{reader.line_num}"
            if not row or all(not field.strip() for field in row):
                continue
            if len(row) != 4:
                raise RegistryError(f"{where}: {len(row)} fields, not 4")
            registry, assignment, name = row[0].strip(), row[1].strip(), tidy(row[2])
            bits = BITS.get(registry)
            if bits is None:
                raise RegistryError(f"{where}: unknown registry {registry!r}")
            if len(assignment) != bits // 4 or not all(c in "0123456789abcdefABCDEF" for c in assignment):
                raise RegistryError(f"{where}: {assignment!r} is no {bits}-bit assignment of {registry}")
            if name:
                yield bits, int(assignment, 16), name
    except csv.Error as error:
        raise RegistryError(f"{path}:{reader.line_num}: {error}") from None


def registry_date(date_file, inputs):
    if date_file and os.path.exists(date_file):
        with open(date_file) as f:
            text = f.read().strip()
        if not text.isdigit():
            raise RegistryError(f"{date_file}: {text[:20]!r} is no Unix time")
        stamp = int(text)
    else:
        stamp = max(os.path.getmtime(p) for p in inputs)
    return datetime.datetime.fromtimestamp(stamp, datetime.timezone.utc).strftime("%Y-%m-%d")


def build(inputs):
    """{bits: {prefix: name}}. A prefix the registry gives to several
    organisations (a few early ones) names them all, in alphabetical order."""
    names = {24: {}, 28: {}, 36: {}}
    for path in inputs:
        for bits, prefix, name in read_registry(path):
            # The first octet's bit 1 marks a locally administered address,
            # which the lookup answers before the table: the few early
            # assignments with it set are never reached.
            if (prefix >> (bits - 8)) & 0x02:
                continue
            names[bits].setdefault(prefix, set()).add(name)
    return {bits: {p: " / ".join(sorted(n)) for p, n in table.items()} for bits, table in names.items()}


def literal(data):
    """A C++ string literal of bytes: octal escapes (always three digits, so
    a digit after one is never taken into it) for all but printable ASCII."""
    out = []
    for byte in data:
        ch = chr(byte)
        if ch in '"\\?':
            out.append("\\" + ch)
        elif 0x20 <= byte < 0x7F:
            out.append(ch)
        else:
            out.append(f"\\{byte:03o}")
    return '"' + "".join(out) + '"'


def words(name):
    """A name's words, each with the space after it."""
    return re.findall(r"[^ ]+ ?", name)


class Words:
    """The words that repeat most across the names, replaced by codes: byte
    1 to 15 for the first fifteen, 16 to 31 and a second byte for the next
    4,096. A name holds no byte below 32 after tidy(), so codes and text
    never meet."""

    SINGLE = 15
    DOUBLE = 16 * 256

    def __init__(self, names):
        counts = collections.Counter(w for name in names for w in words(name))
        saved = lambda w: (len(w.encode("utf-8")) - 1) * counts[w]
        ranked = sorted((w for w in counts if counts[w] > 1 and len(w.encode("utf-8")) > 2),
                        key=lambda w: (-saved(w), w))
        self.list = ranked[:self.SINGLE + self.DOUBLE]
        self.code = {}
        for number, word in enumerate(self.list):
            if number < self.SINGLE:
                self.code[word] = bytes([1 + number])
            else:
                rest = number - self.SINGLE
                self.code[word] = bytes([16 + (rest >> 8), rest & 0xFF])

    def encode(self, name):
        if any(ord(c) < 32 for c in name):
            raise RegistryError(f"the name {name[:40]!r} holds a byte that codes a word")
        text = b"".join(self.code.get(w) or w.encode("utf-8") for w in words(name))
        if len(text) > 255:
            raise RegistryError(f"the name {name[:40]!r}... is too long for its length byte")
        return bytes([len(text)]) + text


def array(kind, name, values):
    values = list(values)
    lines = [",".join(str(v) for v in values[i:i + 16]) + "," for i in range(0, len(values), 16)]
    return [f"constexpr std::array<{kind}, {len(values)}> {name}{{", *lines, "};"]


def pool(name, data):
    """A string literal, 60 bytes a line."""
    lines, rest = [], data
    while rest:
        lines.append(literal(rest[:60]))
        rest = rest[60:]
    return [f"constexpr char {name}[] ="] + (lines or ['""']) + [";"]


def generate(tables, date, function, sources):
    # Names in order of use, most used first: the common makers' names share
    # the first pages.
    uses = collections.Counter(name for table in tables.values() for name in table.values())
    names = sorted(uses, key=lambda n: (-uses[n], n))
    if len(names) > 0xFFFF:
        raise RegistryError(f"{len(names)} names, more than a 16-bit number counts")
    number = {name: i for i, name in enumerate(names)}
    dictionary = Words(names)

    name_pool, name_blocks = bytearray(), []
    for i, name in enumerate(names):
        if i % NAMES_PER_BLOCK == 0:
            name_blocks.append(len(name_pool))
        name_pool += dictionary.encode(name)
    word_pool, word_starts = bytearray(), []
    for word in dictionary.list:
        word_starts.append(len(word_pool))
        word_pool += word.encode("utf-8")
    word_starts.append(len(word_pool))
    if len(word_pool) > 0xFFFF:
        raise RegistryError(f"the common words take {len(word_pool)} bytes, more than a 16-bit offset reaches")

    out = [f"// Generated by src/maker/generate_table.py from {', '.join(sources)}: do not edit.",
           '#include "maker/maker_table.h"', "", "namespace tarnwick::maker {", "", "namespace {", ""]
    levels = []
    for bits in (36, 28, 24):
        prefixes = sorted(tables[bits])
        if len(prefixes) > 0xFFFF:
            raise RegistryError(f"{len(prefixes)} {bits}-bit prefixes, more than a 16-bit index counts")
        highs = sorted({p >> 12 for p in prefixes})
        starts = [bisect.bisect_left(prefixes, h << 12) for h in highs] + [len(prefixes)]
        out += array("std::uint32_t", f"kHighs{bits}", highs)
        out += array("std::uint16_t", f"kStarts{bits}", starts)
        out += array("std::uint16_t", f"kLows{bits}", (p & 0xFFF for p in prefixes))
        out += array("std::uint16_t", f"kNames{bits}", (number[tables[bits][p]] for p in prefixes))
        levels.append(f"MakerLevel{{{bits}, kHighs{bits}, kStarts{bits}, kLows{bits}, kNames{bits}}}")
    out += array("std::uint32_t", "kNameBlocks", name_blocks)
    out += pool("kNamePool", name_pool)
    out += array("std::uint16_t", "kWordStarts", word_starts)
    out += pool("kWordPool", word_pool)
    out += ["", "}  // namespace", "",
            f"const MakerTable& {function}() {{",
            "  static constexpr MakerTable table{",
            f"      {{{', '.join(levels)}}},",
            "      kNameBlocks, std::string_view(kNamePool, sizeof kNamePool - 1),",
            "      kWordStarts, std::string_view(kWordPool, sizeof kWordPool - 1),",
            f"      {literal(date.encode())}}};",
            "  return table;", "}", "", "}  // namespace tarnwick::maker", ""]
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", required=True)
    parser.add_argument("--function", required=True)
    parser.add_argument("--date-file")
    parser.add_argument("inputs", nargs="+")
    args = parser.parse_args()
    try:
        source = generate(build(args.inputs), registry_date(args.date_file, args.inputs), args.function,
                          [os.path.basename(p) for p in args.inputs])
    except (RegistryError, OSError) as error:
        print(f"generate_table.py: {error}", file=sys.stderr)
        return 1
    # Written only when it changed, so that a rerun does not rebuild.
    try:
        with open(args.output, encoding="utf-8") as f:
            if f.read() == source:
                return 0
    except OSError:
        pass
    with open(args.output + ".new", "w", encoding="utf-8", newline="\n") as f:
        f.write(source)
    os.replace(args.output + ".new", args.output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
