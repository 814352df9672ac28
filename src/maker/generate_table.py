#!/usr/bin/python3
"""Turns the IEEE registry's CSV files into the C++ table of src/maker.

    generate_table.py --output FILE --function NAME [--date-file FILE] CSV...

Each CSV file has the registry's columns: Registry, Assignment, Organization
Name, Organization Address. The Registry column sets the prefix length
(MA-L 24 bits, MA-M 28, MA-S and the older IAB 36). The output defines
`const MakerTable& NAME()` over three sorted key arrays and one string pool.
The date is the day the registry was fetched: the Unix time in --date-file
(Debian's .lastupdate), else the newest modification time of the inputs.

A line that breaks the format stops the build with its file and line: a
wrong table is worse than none.
"""

import argparse
import csv
import datetime
import io
import os
import sys
import unicodedata

BITS = {"MA-L": 24, "MA-M": 28, "MA-S": 36, "IAB": 36}
HEADER = ["Registry", "Assignment", "Organization Name", "Organization Address"]
OFFSET_BITS = 22  # a name reference is offset << LENGTH_BITS | length
LENGTH_BITS = 10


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
            stamp = int(f.read().strip())
    else:
        stamp = max(os.path.getmtime(p) for p in inputs)
    return datetime.datetime.fromtimestamp(stamp, datetime.timezone.utc).strftime("%Y-%m-%d")


def build(inputs):
    """{bits: {prefix: name}}. A prefix the registry gives to several
    organisations (a few early ones) names them all, in order."""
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


def literal(text):
    """A C++ string literal of UTF-8 text: octal escapes (never longer than
    three digits) for every byte outside printable ASCII."""
    out = []
    for byte in text.encode("utf-8"):
        ch = chr(byte)
        if ch in '"\\?':
            out.append("\\" + ch)
        elif 0x20 <= byte < 0x7F:
            out.append(ch)
        else:
            out.append(f"\\{byte:03o}")
    return '"' + "".join(out) + '"'


def number_lines(values, per_line=12):
    values = list(values)
    return "\n".join(",".join(str(v) for v in values[i:i + per_line]) + ","
                     for i in range(0, len(values), per_line))


def generate(tables, date, function, sources):
    pool_names = sorted({name for table in tables.values() for name in table.values()})
    offsets, offset = {}, 0
    for name in pool_names:
        offsets[name] = offset
        offset += len(name.encode("utf-8"))
    if offset >= 1 << OFFSET_BITS:
        raise RegistryError(f"the names take {offset} bytes, more than a reference reaches")

    def reference(name):
        length = len(name.encode("utf-8"))
        if length >= 1 << LENGTH_BITS:
            raise RegistryError(f"the name {name[:40]!r}... is {length} bytes long")
        return offsets[name] << LENGTH_BITS | length

    out = [f"// Generated by src/maker/generate_table.py from {', '.join(sources)}: do not edit.",
           '#include "maker/maker_table.h"', "", "namespace tarnwick::maker {", "", "namespace {", ""]
    for bits in (24, 28, 36):
        table = tables[bits]
        prefixes = sorted(table)
        key_type = "std::uint64_t" if bits > 32 else "std::uint32_t"
        out.append(f"constexpr std::array<{key_type}, {len(prefixes)}> kKeys{bits}{{")
        out.append(number_lines(prefixes))
        out.append("};")
        out.append(f"constexpr std::array<std::uint32_t, {len(prefixes)}> kNames{bits}{{")
        out.append(number_lines(reference(table[p]) for p in prefixes))
        out.append("};")
    out.append("constexpr char kPool[] =")
    lines = [""]
    for name in pool_names:
        if len(lines[-1]) > 100:
            lines.append("")
        lines[-1] += literal(name)
    out += lines[:-1]
    out.append((lines[-1] or '""') + ";")
    out += ["", "}  // namespace", "",
            f"const MakerTable& {function}() {{",
            "  static constexpr MakerTable table{kKeys24, kNames24, kKeys28, kNames28, kKeys36, kNames36,",
            f"                                    std::string_view(kPool, sizeof kPool - 1), {literal(date)}}};",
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
