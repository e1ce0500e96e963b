#!/usr/bin/env python3
"""Writes the collation tables 0409.tbl and 041D.tbl from the character order below.

The order is that of the Unicode Collation Algorithm's default table (DUCET, as
the CLDR root collation uses it) for the 256 characters of Windows-1252, with
punctuation and symbols non-ignorable, reduced to one weight triple per character
(see README.md). The Swedish table applies the CLDR "sv" tailoring.

The .tbl files are what the layer reads; this script documents how they were made.
Index order depends on the tables: never rerun it to change a table silently;
a change raises the table's version, and the test that pins the checksums changes
with it.
"""
import sys
from pathlib import Path

def cp1252(b):
    return bytes([b]).decode('cp1252') if b not in (0x81, 0x8D, 0x8F, 0x90, 0x9D) else chr(b)

# Accent (secondary) codes in the DUCET order of the diacritics.
ACUTE, GRAVE, CIRCUMFLEX, CARON, RING, DIAERESIS, TILDE, CEDILLA, STROKE, SHARP, FRACTION = range(1, 12)
LOWER, UPPER, SMALL_FORM = 0, 1, 2   # tertiary: lower case, upper case, ordinal/superscript/no-break forms

def letter(base, *accents):
    """A letter group: base lower and upper, then each accent's lower and upper."""
    g = [(base, 0, LOWER), (base.upper(), 0, UPPER)]
    for ch, sec in accents:
        g.append((ch, sec, LOWER))
        if ch.upper() != ch and len(ch.upper()) == 1 and ch.upper().encode('cp1252', 'ignore'):
            g.append((ch.upper(), sec, UPPER))
    return g

def single(*chars):
    return [[(c, 0, LOWER)] for c in chars]

def root_order():
    groups = []
    # Whitespace, then punctuation and symbols, each its own primary.
    groups += single('\t', '\n', '\x0b', '\x0c', '\r')
    groups.append([(' ', 0, LOWER), ('\xa0', 0, SMALL_FORM)])
    groups += single('_', '-', '\u2013', '\u2014', ',', ';', ':', '!', '\xa1', '?', '\xbf', '.', '\u2026',
                     '\xb7', "'", '\u2018', '\u2019', '\u201a', '\u2039', '\u203a', '"', '\u201c', '\u201d',
                     '\u201e', '\xab', '\xbb', '(', ')', '[', ']', '{', '}', '\xa7', '\xb6', '@', '*', '/',
                     '\\', '&', '#', '%', '\u2030', '\u2020', '\u2021', '\u2022', '`', '\xb4', '\u02dc',
                     '^', '\u02c6', '\xaf', '\xa8', '\xb0', '\xb8', '\xa9', '\xae', '\u2122', '+', '\xb1',
                     '\xf7', '\xd7', '<', '=', '>', '\xac', '|', '\xa6', '~', '\xa4', '\xa2', '$', '\xa3',
                     '\xa5', '\u20ac')
    # Digits; superscripts are small forms, fractions an accent-level variant.
    digits = {'0': [], '1': [('\xb9', 0, SMALL_FORM), ('\xbc', FRACTION, LOWER), ('\xbd', FRACTION + 1, LOWER)],
              '2': [('\xb2', 0, SMALL_FORM)], '3': [('\xb3', 0, SMALL_FORM), ('\xbe', FRACTION, LOWER)]}
    for d in '0123456789':
        groups.append([(d, 0, LOWER)] + digits.get(d, []))
    # Letters.
    a = letter('a', ('\xe1', ACUTE), ('\xe0', GRAVE), ('\xe2', CIRCUMFLEX), ('\xe5', RING), ('\xe4', DIAERESIS),
               ('\xe3', TILDE))
    a.insert(2, ('\xaa', 0, SMALL_FORM))
    groups.append(a)
    groups.append(letter('\xe6'))
    groups.append(letter('b'))
    groups.append(letter('c', ('\xe7', CEDILLA)))
    groups.append(letter('d'))
    groups.append(letter('\xf0'))
    groups.append(letter('e', ('\xe9', ACUTE), ('\xe8', GRAVE), ('\xea', CIRCUMFLEX), ('\xeb', DIAERESIS)))
    groups.append(letter('f'))
    groups.append([('\u0192', 0, LOWER)])
    groups.append(letter('g'))
    groups.append(letter('h'))
    groups.append(letter('i', ('\xed', ACUTE), ('\xec', GRAVE), ('\xee', CIRCUMFLEX), ('\xef', DIAERESIS)))
    for c in 'jklm':
        groups.append(letter(c))
    groups.append(letter('n', ('\xf1', TILDE)))
    o = letter('o', ('\xf3', ACUTE), ('\xf2', GRAVE), ('\xf4', CIRCUMFLEX), ('\xf6', DIAERESIS), ('\xf5', TILDE),
               ('\xf8', STROKE))
    o.insert(2, ('\xba', 0, SMALL_FORM))
    groups.append(o)
    groups.append([('\u0153', 0, LOWER), ('\u0152', 0, UPPER)])
    for c in 'pqr':
        groups.append(letter(c))
    s = letter('s', ('\u0161', CARON))
    s.append(('\xdf', SHARP, LOWER))
    groups.append(s)
    groups.append(letter('t'))
    groups.append(letter('u', ('\xfa', ACUTE), ('\xf9', GRAVE), ('\xfb', CIRCUMFLEX), ('\xfc', DIAERESIS)))
    for c in 'vwx':
        groups.append(letter(c))
    y = letter('y', ('\xfd', ACUTE))
    y += [('\xff', DIAERESIS, LOWER), ('\u0178', DIAERESIS, UPPER)]
    groups.append(y)
    groups.append(letter('z', ('\u017e', CARON)))
    groups.append(letter('\xfe'))
    groups.append([('\xb5', 0, LOWER)])
    return groups

def find(groups, ch):
    for gi, g in enumerate(groups):
        for ei, e in enumerate(g):
            if e[0] == ch:
                return gi, ei
    raise KeyError(ch)

def remove(groups, chars):
    for ch in chars:
        gi, ei = find(groups, ch)
        del groups[gi][ei]
        if not groups[gi]:
            del groups[gi]

def swedish_order():
    g = root_order()
    # CLDR sv: &D<<đ<<<Đ<<ð<<<Ð
    remove(g, ['\xf0', '\xd0'])
    gi, _ = find(g, 'D')
    g[gi] += [('\xf0', 1, LOWER), ('\xd0', 1, UPPER)]
    # &t<<<þ/h : thorn as a small form of t
    remove(g, ['\xfe', '\xde'])
    gi, _ = find(g, 'T')
    g[gi] += [('\xfe', 0, SMALL_FORM), ('\xde', 0, SMALL_FORM + 1)]
    # &Y<<ü<<<Ü : u with diaeresis right after y at the accent level
    remove(g, ['\xfc', '\xdc'])
    gi, ei = find(g, 'Y')
    g[gi][ei + 1:ei + 1] = [('\xfc', 1, LOWER), ('\xdc', 1, UPPER)]
    for k in range(ei + 3, len(g[gi])):
        ch, sec, ter = g[gi][k]
        g[gi][k] = (ch, sec + 1, ter)
    # &[before 1]ǀ<å<<<Å<ä<<<Ä<<æ<<<Æ<ö<<<Ö<<ø<<<Ø<<œ<<<Œ<<ô<<<Ô : after z and the
    # other Latin letters
    remove(g, ['\xe5', '\xc5', '\xe4', '\xc4', '\xe6', '\xc6', '\xf6', '\xd6', '\xf8', '\xd8', '\u0153', '\u0152',
               '\xf4', '\xd4'])
    gi, _ = find(g, '\xb5')
    new = [[('\xe5', 0, LOWER), ('\xc5', 0, UPPER)],
           [('\xe4', 0, LOWER), ('\xc4', 0, UPPER), ('\xe6', 1, LOWER), ('\xc6', 1, UPPER)],
           [('\xf6', 0, LOWER), ('\xd6', 0, UPPER), ('\xf8', 1, LOWER), ('\xd8', 1, UPPER),
            ('\u0153', 2, LOWER), ('\u0152', 2, UPPER), ('\xf4', 3, LOWER), ('\xd4', 3, UPPER)]]
    g[gi:gi] = new
    return g

def upper(ch):
    if ch in ('\xdf', '\xb5', '\xaa', '\xba'):
        return ch
    u = ch.upper()
    if len(u) == 1:
        try:
            u.encode('cp1252')
            return u
        except UnicodeEncodeError:
            pass
    return ch

def lower(ch):
    l = ch.lower()
    if len(l) == 1:
        try:
            l.encode('cp1252')
            return l
        except UnicodeEncodeError:
            pass
    return ch

def to_byte(ch):
    if ord(ch) in (0x81, 0x8D, 0x8F, 0x90, 0x9D):
        return ord(ch)
    return ch.encode('cp1252')[0]

def write(path, locale, name, groups, note):
    weights = {}
    for gi, g in enumerate(groups):
        for ch, sec, ter in g:
            b = to_byte(ch)
            assert b not in weights, (hex(b), name)
            weights[b] = (gi + 1, sec, ter)
    lines = ['# Collation and case table for locale %04X (%s), Windows-1252.' % (locale, name),
             '# %s' % note,
             '# Rows: byte, primary, secondary (accent), tertiary (case/form), upper-case byte,',
             '# lower-case byte, all hexadecimal. Primary 0: ignored when texts are compared.',
             '# Index order depends on this table: any change needs a new version.',
             'locale %04X' % locale,
             'version 1']
    for b in range(256):
        p, s, t = weights.get(b, (0, 0, 0))   # unlisted bytes are the ignorable controls
        ch = cp1252(b)
        lines.append('%02X %04X %02X %02X %02X %02X' % (b, p, s, t, to_byte(upper(ch)), to_byte(lower(ch))))
    Path(path).write_text('\n'.join(lines) + '\n')

if __name__ == '__main__':
    out = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).parent)
    write(out / '0409.tbl', 0x0409, 'English (United States)', root_order(),
          'Order: DUCET / CLDR root, one weight triple per character (see README.md).')
    write(out / '041D.tbl', 0x041D, 'Swedish', swedish_order(),
          'Order: DUCET / CLDR root with the CLDR "sv" tailoring (see README.md).')
