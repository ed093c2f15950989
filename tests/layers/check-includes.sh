#!/usr/bin/env bash
# The layers include one way: each folder below may include only the folders it lists (and
# itself), only ui/ and app/ include the toolkit, and only the table of output formats names a
# concrete writer, and the window holds the recorder state rather than deriving from it. Prints
# every include or name that breaks this.
#   tests/layers/check-includes.sh SOURCE_DIR
set -euo pipefail
cd "${1:-$(dirname "$0")/../..}"

declare -A allowed=(
  [platform]=""
  [encoder]="platform"
  [capture]="platform"
  [settings]="platform"
  [record]="capture encoder platform"
  [display]="capture platform"
  [state]="capture record display settings encoder platform"
)
status=0
for folder in "${!allowed[@]}"; do
  while IFS= read -r line; do
    file=${line%%:*}
    target=$(sed -E 's/.*#include +"([a-z_]+)\/.*/\1/' <<<"$line")
    [ "$target" = "$folder" ] && continue
    case " ${allowed[$folder]} " in *" $target "*) continue ;; esac
    echo "layers: $line (a $folder/ file may include only ${allowed[$folder]:-nothing else} of ours)"
    status=1
  done < <(grep -rnE '^\s*#\s*include +"[a-z_]+/' "$folder" || true)
done
for folder in "${!allowed[@]}"; do
  if grep -rnE '^\s*#\s*include +<wx/' "$folder"; then
    echo "layers: $folder/ includes the toolkit (only ui/ and app/ may)"
    status=1
  fi
done
# The output formats are data: only the table of formats and the writers' own files name a
# concrete writer; everything else goes through the table and IRecordingWriter.
while IFS= read -r line; do
  case "${line%%:*}" in
    record/WavWriter.* | record/Mp3Writer.* | record/FlacWriter.* | record/RecordingFormats.cpp) continue ;;
  esac
  echo "layers: $line (only record/RecordingFormats.cpp names a concrete writer)"
  status=1
done < <(grep -rnwE 'CWavWriter|CMp3Writer|CFlacWriter|WavWriter\.h|Mp3Writer\.h|FlacWriter\.h' \
           platform encoder capture settings record display state ui app bench || true)
# The window sits beside the core: it holds the recorder state and listens to the core's events
# (IRecordingEvents); nothing above state/ derives from the core or the state.
while IFS= read -r line; do
  echo "layers: $line (ui/ and app/ hold the recorder state; they do not derive from it)"
  status=1
done < <(grep -rnE '(:|,)\s*(public|protected|private)?\s*(qh::)?(CRecordingCore|CRecorderState)\b\s*[,{]' \
           ui app || true)
# Everything of ours is in qh; only the stand-ins for the system's own interfaces (the wave-in
# calls, the drawing types and device context, the resource ids, the encoder library's C
# interface) are global. Prints a class, type or alias a header declares outside a namespace.
for header in $(find platform encoder capture settings record display state ui app -name '*.h' | sort); do
  case "$header" in
    capture/WaveInApi.h | display/DrawTypes.h | display/DrawContext.h | display/Font.h | \
      ui/Resource.h | ui/WindowsHeaders.h | encoder/BladeEnc.h) continue ;;
  esac
  awk '
    /^namespace[ \t]+[A-Za-z_:]+[ \t]*\{/ { depth++ }
    /^}[ \t]*\/\/[ \t]*namespace/ { depth-- }
    depth <= 0 && /^(class|struct|enum|union)[ \t]+[A-Za-z_]/ && !/^(class|struct)[ \t]+[A-Za-z_0-9]+;/ { print FILENAME ":" FNR ": " $0 }
    depth <= 0 && /^(class|struct)[ \t]+[CIS][A-Z][A-Za-z_0-9]*;/ { print FILENAME ":" FNR ": " $0 }
    depth <= 0 && /^(using[ \t]+[A-Za-z_0-9]+[ \t]*=|typedef[ \t])/ && !/struct _G/ { print FILENAME ":" FNR ": " $0 }
  ' "$header"
done > "${TMPDIR:-/tmp}/qh-globals.$$" || true
while IFS= read -r line; do
  echo "names: $line (ours belong in namespace qh)"
  status=1
done <"${TMPDIR:-/tmp}/qh-globals.$$"
rm -f "${TMPDIR:-/tmp}/qh-globals.$$"
# A header with a side per system has them as <Name>Posix.cpp (every build but Windows) and
# <Name>Win32.cpp, each listed only in its system's branch of the CMake files. Prints every
# source file each CMake file lists, with the branch it stands in (W, P or both).
listed_sources() {
  find . -path ./build -prune -o -path './build-*' -prune -o \
    \( -name CMakeLists.txt -o -name '*.cmake' \) -type f -print | sort | while IFS= read -r cm; do
    awk -v dir="$(dirname "${cm#./}")" '
      { sub(/#.*/, "") }
      /^[ \t]*if[ \t]*\(/ {
        c = "O"
        if ($0 ~ /^[ \t]*if[ \t]*\([ \t]*WIN32[ \t]*\)/) c = "W"
        else if ($0 ~ /^[ \t]*if[ \t]*\([ \t]*NOT[ \t]+WIN32[ \t]*\)/) c = "P"
        stack[++depth] = c
      }
      /^[ \t]*elseif[ \t]*\(/ { stack[depth] = "O" }
      /^[ \t]*else[ \t]*\(/ { if (stack[depth] == "W") stack[depth] = "P"; else if (stack[depth] == "P") stack[depth] = "W" }
      /^[ \t]*endif[ \t]*\(/ { depth--; next }
      {
        branch = "both"
        for (i = depth; i > 0; i--) if (stack[i] != "O") { branch = stack[i]; break }
        line = $0
        while (match(line, /[A-Za-z0-9_${}\/.-]+\.cpp/)) {
          f = substr(line, RSTART, RLENGTH)
          line = substr(line, RSTART + RLENGTH)
          if (f ~ /^\$\{CMAKE_SOURCE_DIR\}\//) f = substr(f, 20)
          else if (f ~ /^\$\{CMAKE_CURRENT_(LIST|SOURCE)_DIR\}\//) { sub(/^[^}]*}\//, "", f); f = dir "/" f }
          else if (dir != ".") f = dir "/" f
          print f, branch, FILENAME
        }
      }' "$cm"
  done
}
sides=$(listed_sources)
while read -r file branch cm; do
  case "$file" in
    *Win32.cpp) want=W ;;
    *Posix.cpp) want=P ;;
    *) continue ;;
  esac
  if [ "$branch" != "$want" ]; then
    echo "suffixes: $file is listed outside its system's branch ($cm)"
    status=1
  fi
done <<<"$sides"
while read -r file branch cm; do
  case "$file" in *Win32.cpp) ;; *) continue ;; esac
  stem=${file%Win32.cpp}
  while read -r other obranch ocm; do
    [ "$obranch" = P ] || continue
    case "$other" in
      "$stem"Posix.cpp) continue ;;
      "$stem".cpp) ;;
      # Another header's file that only shares the start of the name is no side of this one.
      "$stem"[A-Z]*.cpp) [ -e "${other%.cpp}.h" ] && continue ;;
      *) continue ;;
    esac
    echo "suffixes: $other is the other side of $file: name it ${stem##*/}Posix.cpp ($ocm)"
    status=1
  done <<<"$sides"
done <<<"$sides"
[ $status -eq 0 ] && echo "layers: every include runs one way, only the format table names a writer, the window holds the state, ours are in qh, and each system's files carry its suffix"
exit $status
