#!/usr/bin/env python3
"""Writes codepage_tables.cpp, the code page tables of the platform.

The mappings come from Python's codecs module, whose cp* codecs are built from
the vendors' published mapping tables, and its unicodedata module (Unicode
character database) for case, decomposition and best fit. Run it from any
directory; it writes next to itself:

    python3 platform/core/codepage_gen.py

What the published tables leave undefined is decided here, once, as Windows
behaves (codepage_tables.h says what each field means):
  * A byte 0x80-0x9F that a code page leaves undefined is the C1 control of
    the same number (0x81 of 1252 is U+0081), a valid character both ways.
  * Any other undefined byte of a single-byte code page is a private-use
    character, numbered in byte order from a base of that code page
    (PRIVATE_USE below): it converts to it and back, but it is no character
    of the code page, so MB_ERR_INVALID_CHARS refuses it.
  * 20127 (US-ASCII) reads a byte with the high bit set as the byte without
    it (0xBF, read as '?', is no character), and writes only 0x00-0x7F.
  * The single bytes of 932 outside ASCII and the half-width katakana (0x80,
    0xA0, 0xFD-0xFF) convert as the codec reads them but are no characters; a
    lead byte without a valid trail byte (or at the end) reads as U+30FB, the
    code page's Unicode default character, in place of both bytes.
Best fit (WideCharToMultiByte without WC_NO_BEST_FIT_CHARS): a character the
code page lacks is written as the letter it is made from when its canonical
decomposition starts with a character the code page has (U+0100 -> 'A'), or
as its narrow or wide form when it has one in the code page. Windows' own
best-fit tables hold more than this (and a few choices of their own); those
are not reproduced. A combining mark the code page lacks is written as its
spacing form when it has one (U+0301 as U+00B4).
"""

import codecs
import os
import sys
import unicodedata

SINGLE = [1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257,
          437, 720, 737, 775, 850, 852, 857, 862, 866, 20127]
DOUBLE = [932]

# The first private-use character of the undefined bytes outside 0x80-0x9F.
PRIVATE_USE = {1253: 0xF8F9, 1255: 0xF88D, 1257: 0xF8FC, 857: 0xF8BB}
# Characters added to a code page after the mapping table was published.
ADDED = {1255: {0xCA: 0x05BA}}


def codec(cp):
    return 'ascii' if cp == 20127 else 'cp%d' % cp


def decode_single(cp):
    """Per byte: (UTF-16 unit, valid)."""
    out = []
    pua = PRIVATE_USE.get(cp)
    for b in range(256):
        if cp == 20127:
            out.append((b & 0x7F, b < 0x80 or b != 0xBF))
            continue
        if b in ADDED.get(cp, {}):
            out.append((ADDED[cp][b], True))
            continue
        try:
            s = bytes([b]).decode(codec(cp))
            out.append((ord(s), True))
        except UnicodeDecodeError:
            if 0x80 <= b <= 0x9F:
                out.append((b, True))
            elif pua is not None:
                out.append((pua, False))
                pua += 1
            else:
                sys.exit('code page %d: byte %02X undefined and no rule for it' % (cp, b))
    return out


def best_fit(cp, direct):
    """Characters the code page lacks, written as a close one it has."""
    fits = {}
    for u in range(0xA0, 0x10000):
        if u in direct or 0xD800 <= u < 0xE000:
            continue
        ch = chr(u)
        target = None
        dec = unicodedata.decomposition(ch)
        if dec and not dec.startswith('<'):
            base = unicodedata.normalize('NFD', ch)[0]
            if not unicodedata.combining(base):
                target = base
        elif dec.startswith('<wide>') or dec.startswith('<narrow>'):
            n = unicodedata.normalize('NFKD', ch)
            if len(n) == 1:
                target = n
        if target is not None and ord(target) in direct:
            fits[u] = direct[ord(target)]
    # A combining mark as its spacing form (U+0301 as U+00B4 ACUTE ACCENT).
    for u in range(0xA0, 0x10000):
        if 0xD800 <= u < 0xE000 or u not in direct:
            continue
        dec = unicodedata.decomposition(chr(u)).split()
        if len(dec) == 3 and dec[0] == '<compat>' and dec[1] == '0020':
            mark = int(dec[2], 16)
            if mark not in direct and mark not in fits:
                fits[mark] = direct[u]
    return fits


def cpp_units(values, per_line=12):
    lines = []
    for i in range(0, len(values), per_line):
        lines.append('    ' + ', '.join('0x%04X' % v for v in values[i:i + per_line]) + ',')
    return '\n'.join(lines)


def cpp_pairs(pairs, per_line=6):
    lines = []
    for i in range(0, len(pairs), per_line):
        lines.append('    ' + ' '.join('{0x%04X, 0x%04X},' % p for p in pairs[i:i + per_line]))
    return '\n'.join(lines)


def emit_single(cp, w):
    table = decode_single(cp)
    direct = {}
    for b, (u, valid) in enumerate(table):
        if cp == 20127 and b >= 0x80:
            continue
        direct.setdefault(u, b)
    invalid = [0] * 8
    for b, (_, valid) in enumerate(table):
        if not valid:
            invalid[b // 32] |= 1 << (b % 32)
    fits = best_fit(cp, direct)
    w('const char16_t k%d_wide[256] = {\n%s\n};\n' % (cp, cpp_units([u for u, _ in table])))
    w('const Pair k%d_bytes[] = {\n%s\n};\n' % (cp, cpp_pairs(sorted(direct.items()))))
    w('const Pair k%d_fit[] = {\n%s\n};\n' % (cp, cpp_pairs(sorted(fits.items())) or '    {0xFFFF, 0x3F},'))
    return {'id': cp, 'invalid': invalid, 'fits': len(fits), 'chars': [u for u, _ in table]}


def emit_double(cp, w):
    name = codec(cp)
    single = []
    leads = []
    for b in range(256):
        try:
            single.append(ord(bytes([b]).decode(name)))
        except UnicodeDecodeError:
            single.append(0)
            leads.append(b)
    direct = {}
    for b, u in enumerate(single):
        if u or b == 0:
            direct.setdefault(u, b)
    rows = []
    for lead in leads:
        row = []
        for t in range(256):
            try:
                s = bytes([lead, t]).decode(name)
                row.append(ord(s) if len(s) == 1 else 0)
            except UnicodeDecodeError:
                row.append(0)
        rows.append(row)
    # Writing: each character some byte pair reads as. A character with
    # several pairs (the NEC and IBM rows repeat characters) is written as
    # Windows writes it: a JIS X 0208 row first, then NEC row 13 (0x87), then
    # the IBM extensions (0xFA-0xFC), then the NEC-selected IBM extensions
    # (0xED, 0xEE).
    def rank(lead):
        if lead == 0x87:
            return 1
        if 0xFA <= lead <= 0xFC:
            return 2
        if lead in (0xED, 0xEE):
            return 3
        return 0
    best = {}
    for n, lead in enumerate(leads):
        for t, u in enumerate(rows[n]):
            if u and u not in direct:
                if u not in best or rank(lead) < rank(best[u] >> 8):
                    best[u] = (lead << 8) | t
    direct.update(best)
    fits = best_fit(cp, direct)
    ranges = []
    for b in leads:
        if ranges and ranges[-1][1] == b - 1:
            ranges[-1][1] = b
        else:
            ranges.append([b, b])
    w('const char16_t k%d_wide[256] = {\n%s\n};\n' % (cp, cpp_units(single)))
    row_of = [0xFF] * 256
    for n, lead in enumerate(leads):
        row_of[lead] = n
    w('const unsigned char k%d_row[256] = {\n%s\n};\n' % (cp, ',\n'.join(
        '    ' + ', '.join('%d' % r for r in row_of[i:i + 16]) for i in range(0, 256, 16))))
    w('const char16_t k%d_trail[%d][256] = {\n' % (cp, len(rows)))
    for row in rows:
        w('  {\n%s\n  },\n' % cpp_units(row))
    w('};\n')
    w('const Pair k%d_bytes[] = {\n%s\n};\n' % (cp, cpp_pairs(sorted(direct.items()))))
    w('const Pair k%d_fit[] = {\n%s\n};\n' % (cp, cpp_pairs(sorted(fits.items())) or '    {0xFFFF, 0x3F},'))
    return {'id': cp, 'ranges': ranges, 'fits': len(fits), 'chars': single + [u for row in rows for u in row if u]}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parts = []
    w = parts.append
    w('// Generated by codepage_gen.py from Python %s (Unicode %s): do not edit.\n'
      % (sys.version.split()[0], unicodedata.unidata_version))
    w('#include "core/codepage_tables.h"\n\n')
    w('namespace nt::cp::tables {\nnamespace {\n\n')
    info = [emit_single(cp, w) for cp in SINGLE]
    dinfo = [emit_double(cp, w) for cp in DOUBLE]

    # Simple case mapping of the BMP beyond ASCII, and canonical decompositions
    # of the characters the code pages hold.
    upper, lower = [], []
    for u in range(0x80, 0x10000):
        if 0xD800 <= u < 0xE000:
            continue
        ch = chr(u)
        up, lo = ch.upper(), ch.lower()
        if len(up) == 1 and up != ch:
            upper.append((u, ord(up)))
        if len(lo) == 1 and lo != ch:
            lower.append((u, ord(lo)))
    held = set()
    for i in info + dinfo:
        held.update(i['chars'])
    decomp = []
    for u in sorted(held):
        ch = chr(u)
        d = unicodedata.normalize('NFD', ch)
        if d != ch and len(d) == 2:
            decomp.append((u, ord(d[0]), ord(d[1])))
    w('const Pair kUpper[] = {\n%s\n};\n' % cpp_pairs(upper))
    w('const Pair kLower[] = {\n%s\n};\n' % cpp_pairs(lower))
    w('const Composite kComposites[] = {\n')
    for i in range(0, len(decomp), 4):
        w('    ' + ' '.join('{0x%04X, 0x%04X, 0x%04X},' % t for t in decomp[i:i + 4]) + '\n')
    w('};\n\n')
    w('template <class T, size_t N>\nconstexpr Span<T> span(const T (&a)[N]) { return {a, N}; }\n\n')
    w('const CodePage kCodePages[] = {\n')
    for i in info:
        cp = i['id']
        w('    {%d, 1, {}, k%d_wide, {%s}, nullptr, nullptr, span(k%d_bytes), span(k%d_fit)},\n'
          % (cp, cp, ', '.join('0x%08Xu' % m for m in i['invalid']), cp, cp))
    for i in dinfo:
        cp = i['id']
        lead = []
        for a, b in i['ranges']:
            lead += [a, b]
        w('    {%d, 2, {%s}, k%d_wide, {0, 0, 0, 0, 0x00000001u, 0x00000001u, 0, 0xE0000000u}, k%d_row, k%d_trail, span(k%d_bytes), span(k%d_fit)},\n'
          % (cp, ', '.join('0x%02X' % x for x in lead), cp, cp, cp, cp, cp))
    w('};\n\n}  // namespace\n\n')
    w('Span<CodePage> code_pages() { return span(kCodePages); }\n')
    w('Span<Pair> upper_case() { return span(kUpper); }\n')
    w('Span<Pair> lower_case() { return span(kLower); }\n')
    w('Span<Composite> composites() { return span(kComposites); }\n\n')
    w('}  // namespace nt::cp::tables\n')
    with open(os.path.join(here, 'codepage_tables.cpp'), 'w') as f:
        f.write(''.join(parts))


if __name__ == '__main__':
    main()
