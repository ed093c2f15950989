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
    record/WavWriter.* | record/Mp3Writer.* | record/RecordingFormats.cpp) continue ;;
  esac
  echo "layers: $line (only record/RecordingFormats.cpp names a concrete writer)"
  status=1
done < <(grep -rnwE 'CWavWriter|CMp3Writer|WavWriter\.h|Mp3Writer\.h' \
           platform encoder capture settings record display state ui app bench || true)
# The window sits beside the core: it holds the recorder state and listens to the core's events
# (IRecordingEvents); nothing above state/ derives from the core or the state.
while IFS= read -r line; do
  echo "layers: $line (ui/ and app/ hold the recorder state; they do not derive from it)"
  status=1
done < <(grep -rnE '(:|,)\s*(public|protected|private)?\s*(qh::)?(CRecordingCore|CRecorderState)\b\s*[,{]' \
           ui app || true)
[ $status -eq 0 ] && echo "layers: every include runs one way, only the format table names a writer, and the window holds the state"
exit $status
