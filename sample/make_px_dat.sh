#!/bin/sh
# Writes the sample PX.DAT of this directory: 100 text fields in the order
# the file holds them, each the text and one 0 byte, then the two integers,
# 0 and 0. Run it from anywhere.
set -e
cd "$(dirname "$0")"

text() { printf '%s\000' "$1"; }
# A list of 22 entries: the ones given, the rest empty.
list() {
    n=0
    for entry in "$@"; do text "$entry"; n=$((n + 1)); done
    while [ "$n" -lt 22 ]; do text ""; n=$((n + 1)); done
}

{
    text 'C:\SLMAIL'                                   # slmailPath
    text '[ Tested and scanned by PX on this BBS ]'   # dizAppendText
    text 'C:\BBS\REJECTS'                              # rejectsPath
    text 'C:\SCAN\SCAN.EXE %3 /NOMEM /SUB /ALL'        # virusScanCommand
    text ''                                            # preservedText1
    text ''                                            # preservedText2
    list EXE COM BAT PIF GIF JPG TMP BAK               # rejected extensions
    list FILE_ID.DIZ DESC.SDI README.BBS BBSAD.TXT     # rejected file names
    list TXT DOC NFO DIZ                               # accepted as they are
    # The eight archive types: extension, integrity test, decompress.
    text ZIP; text 'PKUNZIP -T %1';  text 'PKUNZIP -O -D %1 %3'
    text ARJ; text 'ARJ T %1';       text 'ARJ X -Y %1 %3'
    text LZH; text 'LHA T %1';       text 'LHA X /M %1 %3'
    text ARC; text 'PKUNPAK -T %1';  text 'PKUNPAK %1 %3'
    text ZOO; text 'ZOO -TEST %1';   text 'ZOO -EXTRACT %1 %3'
    text RAR; text 'UNRAR T %1';     text 'UNRAR X -Y %1 %3'
    text SQZ; text 'SQZ T %1';       text 'SQZ X %1 %3'
    text PAK; text 'PAK T %1';       text 'PAK E %1 %3'
    text 'PKZIP -EX -R -P %1 %3\*.*'                   # recompressCommand
    text 'PKZIP -Z %1 < C:\PX\COMMENT.TXT'             # commentCommand
    text 'PKZIP -D %1 %2'                              # deleteCommand
    text ZIP                                           # recompressExtension
    printf '\000\000\000\000'                          # the two integers
} > PX.DAT
