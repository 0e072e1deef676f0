#!/usr/bin/python3
"""The page's font: DejaVu Sans Mono (Debian's fonts-dejavu-core) subset to the characters code page 437
shows as text (the lines, blocks and shades are drawn by the page), renamed "Brumeda Mono" as the Bitstream
Vera licence asks of a modified font, as WOFF2 inside a style sheet with the licence beside it.

Usage: make_font.py SOURCE.ttf CP437_HEADER LICENCE_FILE OUTPUT.css
"""
import base64
import io
import logging
import re
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

FAMILY = 'Brumeda Mono'
DRAWN_BY_THE_PAGE = range(0x2500, 0x25A0)  # box drawing, blocks and shades


def characters(header_path):
    """The Unicode equivalents of code page 437, read from the console's own table."""
    header = open(header_path, encoding='utf-8').read()
    start = header.index('kCp437ToUnicode')
    table = header[start:header.index('};', start)]
    return sorted({int(h, 16) for h in re.findall(r'0x([0-9A-Fa-f]{4})', table)} - set(DRAWN_BY_THE_PAGE))


def renamed(font):
    names = font['name']
    for record in list(names.names):
        if record.nameID in (1, 3, 4, 6, 16, 17, 21, 22):
            names.removeNames(nameID=record.nameID)
    for name_id, value in ((1, FAMILY), (2, 'Book'), (3, FAMILY + ' Book'), (4, FAMILY), (6, 'BrumedaMono')):
        names.setName(value, name_id, 3, 1, 0x409)
        names.setName(value, name_id, 1, 0, 0)
    # A derived font says so, keeping the original copyright (0), trademark (7) and licence (13, 14).
    names.setName('Subset of DejaVu Sans Mono for Brumeda Tolvenaria', 5, 3, 1, 0x409)


def licence_text(path):
    """The bitstream-vera licence paragraph of Debian's copyright file, as plain text."""
    text = open(path, encoding='utf-8').read()
    start = text.index('Copyright: Copyright (c) 2003 by Bitstream')
    end = text.index('Files: debian/*')
    lines = [line[1:] if line.startswith(' ') else line for line in text[start:end].splitlines()]
    return '\n'.join('' if line == '.' else line for line in lines).strip().replace('*/', '* /')


def main():
    logging.getLogger('fontTools').setLevel(logging.ERROR)  # tables it drops on purpose
    source, header, licence, output = sys.argv[1:5]
    options = subset.Options()
    options.flavor = 'woff2'
    options.name_IDs = ['*']
    options.name_languages = ['*']
    options.layout_features = []
    options.hinting = False
    options.notdef_outline = True
    font = TTFont(source)
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=characters(header))
    subsetter.subset(font)
    renamed(font)
    font.flavor = 'woff2'
    data = io.BytesIO()
    font.save(data)
    encoded = base64.b64encode(data.getvalue()).decode('ascii')
    with open(output, 'w', encoding='utf-8') as css:
        css.write(f'/* {FAMILY}: DejaVu Sans Mono subset and renamed for this page.\n\n'
                  f'{licence_text(licence)}\n*/\n')
        css.write(f'@font-face {{ font-family: "{FAMILY}"; font-style: normal; font-weight: 400; '
                  f'font-display: block; src: url(data:font/woff2;base64,{encoded}) format("woff2"); }}\n')


if __name__ == '__main__':
    main()
