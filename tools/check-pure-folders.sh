#!/bin/sh
# The folders of pure work (texts, formats, the screen encoder) work on
# buffers alone: no file of theirs may include a header that reaches the
# system (files, directories, processes, signals, the terminal) or a file
# of the folders that do, so that what the folder's name promises stays
# true and the core runs the same under tests as in the programs.
#
#   sh tools/check-pure-folders.sh SOURCE-ROOT FOLDER...
set -eu
[ $# -ge 2 ] || { echo "usage: sh tools/check-pure-folders.sh SOURCE-ROOT FOLDER..." >&2; exit 2; }
root=$1
shift
system='<(unistd|fcntl|dirent|termios|signal|poll|pthread|curses|term|ncurses|spawn|sched)\.h>|<sys/|<linux/|<csignal>|<fstream>|<filesystem>|<thread>'
edge='"platform/(system|terminal)/'
bad=0
for folder in "$@"; do
  [ -d "$root/$folder" ] || { echo "$folder: no such folder" >&2; exit 2; }
  for file in "$root/$folder"/*.h "$root/$folder"/*.cpp; do
    [ -e "$file" ] || continue
    if grep -nE "^[[:space:]]*#[[:space:]]*include[[:space:]]*($system|$edge)" "$file" >&2; then
      echo "${file#"$root"/}: includes what reaches the system, in a folder of pure work" >&2
      bad=1
    fi
  done
done
exit $bad
