#!/usr/bin/env python3
"""Turns language_texts.txt (UTF-8) into a C++ source of GBK byte strings.

Usage: gen_language_texts.py <language_texts.txt> <output.cpp>

The output defines zym::langdata::kBuiltinTexts[3][1377]: for English,
simplified and traditional Chinese, every text in the order of TLangStr (the
fourteen tables row by row, then the thirteen singles). A row without a
built-in text is a null pointer. Any fault in the data stops the build with
the line it was found on.
"""
import sys

TABLES = [
    ("File", 31), ("Analysis", 1), ("Play", 10), ("View", 13), ("Record", 6),
    ("Control", 13), ("GraphMode", 5), ("Zoom", 4), ("Setup", 16), ("Help", 8),
    ("Popu", 79), ("ShowTip", 56), ("Label", 1001), ("Message", 121),
]
SINGLES = [
    "Corporation", "Confirm", "Set", "Send", "OpenPort", "ClosePort", "Cancel",
    "Close", "Exit", "About", "Copyright", "Comment", "SoftName",
]
TEXT_COUNT = sum(n for _, n in TABLES) + len(SINGLES)
LANGS = 3


class DataError(Exception):
    pass


def unescape(raw, where):
    out = []
    i = 0
    while i < len(raw):
        c = raw[i]
        if c == "\\":
            nxt = raw[i + 1] if i + 1 < len(raw) else ""
            if nxt not in ("r", "n", "\\"):
                raise DataError(f"{where}: unknown escape \\{nxt}")
            out.append({"r": "\r", "n": "\n", "\\": "\\"}[nxt])
            i += 2
        else:
            if ord(c) < 32:
                raise DataError(f"{where}: control character in text")
            out.append(c)
            i += 1
    return "".join(out)


def quoted(line, where):
    first = line.find('"')
    last = line.rfind('"')
    if first < 0 or last == first:
        raise DataError(f"{where}: text must stand between double quotes")
    if line[last + 1:].strip():
        raise DataError(f"{where}: characters after the closing quote")
    return line[:first], unescape(line[first + 1:last], where)


def parse(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    texts = [[None] * TEXT_COUNT for _ in range(LANGS)]
    offsets = {}
    pos = 0
    for name, rows in TABLES:
        offsets[name] = (pos, rows)
        pos += rows
    single_index = {name: pos + i for i, name in enumerate(SINGLES)}

    section = None          # table name or "Singles"
    next_row = 0            # rows of the current table must come in order
    seen_tables = []
    seen_singles = []
    pending = None          # (flat index, where) of a row awaiting its Chinese lines
    chinese = []

    def finish_row():
        nonlocal pending, chinese
        if pending is None:
            return
        index, where = pending
        if len(chinese) != 2:
            raise DataError(f"{where}: a row needs two Chinese lines")
        for lang in (1, 2):
            if not chinese[lang - 1]:
                raise DataError(f"{where}: empty Chinese text")
            texts[lang][index] = chinese[lang - 1]
        pending, chinese = None, []

    for number, line in enumerate(lines, 1):
        where = f"{path}:{number}"
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        if line.startswith("  "):
            if pending is None:
                raise DataError(f"{where}: Chinese line without its row")
            if len(chinese) == 2:
                raise DataError(f"{where}: more than two Chinese lines")
            head, text = quoted(line, where)
            if head.strip():
                raise DataError(f"{where}: unexpected text before the quote")
            chinese.append(text)
            continue
        finish_row()
        if line.startswith("["):
            if not line.endswith("]"):
                raise DataError(f"{where}: bad section line")
            parts = line[1:-1].split()
            if parts == ["Singles"]:
                section = "Singles"
                continue
            if len(parts) != 2 or parts[0] not in offsets:
                raise DataError(f"{where}: unknown section {line}")
            name = parts[0]
            expected = TABLES[len(seen_tables)][0] if len(seen_tables) < len(TABLES) else None
            if name != expected:
                raise DataError(f"{where}: table {name} out of order, expected {expected}")
            if int(parts[1]) != offsets[name][1]:
                raise DataError(f"{where}: table {name} has {offsets[name][1]} rows")
            seen_tables.append(name)
            section, next_row = name, 0
            continue
        if section is None:
            raise DataError(f"{where}: row outside a section")
        head, _, rest = line.partition(" ")
        if section == "Singles":
            if head not in single_index or head in seen_singles:
                raise DataError(f"{where}: unknown or repeated single {head}")
            seen_singles.append(head)
            index = single_index[head]
        else:
            if not head.isdigit() or int(head) != next_row:
                raise DataError(f"{where}: expected row {next_row} of {section}")
            start, rows = offsets[section]
            if next_row >= rows:
                raise DataError(f"{where}: {section} has only {rows} rows")
            index = start + next_row
            next_row += 1
            if rest.strip() == "-":
                continue
        before, text = quoted(rest, where)
        if before.strip():
            raise DataError(f"{where}: unexpected text before the quote")
        if not text:
            raise DataError(f"{where}: empty English text (write the row as 'N -')")
        texts[0][index] = text
        pending = (index, where)
    finish_row()
    if seen_tables != [n for n, _ in TABLES]:
        raise DataError(f"{path}: tables missing: {set(n for n, _ in TABLES) - set(seen_tables)}")
    if sorted(seen_singles) != sorted(SINGLES):
        raise DataError(f"{path}: singles missing: {set(SINGLES) - set(seen_singles)}")
    return texts


def c_literal(data):
    out = ['"']
    for b in data:
        if b == 0x22:
            out.append('\\"')
        elif b == 0x5C:
            out.append("\\\\")
        elif 0x20 <= b < 0x7F and b != 0x3F:  # '?' escaped so no trigraph can form
            out.append(chr(b))
        else:
            out.append("\\%03o" % b)
    out.append('"')
    return "".join(out)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: gen_language_texts.py <language_texts.txt> <output.cpp>")
    try:
        texts = parse(sys.argv[1])
        encoded = []
        for lang in range(LANGS):
            row = []
            for i, t in enumerate(texts[lang]):
                if t is None:
                    row.append(None)
                    continue
                try:
                    row.append(t.encode("gbk"))
                except UnicodeEncodeError as e:
                    raise DataError(f"text {i} of language {lang} is not encodable in GBK: {t!r} ({e})")
            encoded.append(row)
    except DataError as e:
        sys.exit(f"gen_language_texts: {e}")

    lines = [
        "// Generated from common/client/language_texts.txt by gen_language_texts.py; do not edit.",
        '#include "common/client/language_data.h"',
        "",
        "namespace zym::langdata {",
        "",
        f"static_assert(kLangTextCount == {TEXT_COUNT});",
        "",
        "const char* const kBuiltinTexts[3][kLangTextCount] = {",
    ]
    for lang in range(LANGS):
        lines.append("  {")
        for data in encoded[lang]:
            lines.append("    nullptr," if data is None else f"    {c_literal(data)},")
        lines.append("  },")
    lines += ["};", "", "}  // namespace zym::langdata", ""]
    content = "\n".join(lines)
    try:
        with open(sys.argv[2], encoding="ascii") as f:
            if f.read() == content:
                return
    except OSError:
        pass
    with open(sys.argv[2], "w", encoding="ascii", newline="\n") as f:
        f.write(content)


if __name__ == "__main__":
    main()
