#!/usr/bin/env bash
# Fails when an #include "..." points up the order of the folders:
#   core/*.h  <-  core/fetch  <-  core/change  <-  core/inspection  <-  core/sites  <-  core/events
#   <-  core/monitor, core/alerts, core/history, core/metrics, core/domain
#   (these five never include each other)  <-  gui  <-  app.
# A folder may include its own headers and those of any folder to its left.
set -euo pipefail
cd "$(dirname "$0")/.."

# The place of a core folder in the order; the last five share one place.
rank() {
  case "$1" in
    '') echo 0 ;;
    fetch) echo 1 ;;
    change) echo 2 ;;
    inspection) echo 3 ;;
    sites) echo 4 ;;
    events) echo 5 ;;
    monitor | alerts | history | metrics | domain) echo 6 ;;
    *) echo -1 ;;
  esac
}

# Where a quoted include of a file in folder $1 (core/x, gui, gui/dialogs,
# app) lands: core/<folder>, core, gui or app; empty when outside the program.
target() {
  local from="$1" inc="$2" first="${2%%/*}"
  if [ "$first" != "$inc" ] && [ -d "core/$first" ]; then
    echo "core/$first"
  elif [ -f "core/$inc" ]; then
    echo core
  elif [ -f "$from/$inc" ]; then
    echo "$from"
  elif [ -f "gui/$inc" ]; then
    echo gui
  elif [ -f "app/$inc" ]; then
    echo app
  fi
}

failures=0
fail() {
  echo "check-layers: $1 includes \"$2\" ($3)" >&2
  failures=$((failures + 1))
}

while IFS= read -r file; do
  dir="$(dirname "$file")"
  while IFS= read -r inc; do
    to="$(target "$dir" "$inc")"
    [ -n "$to" ] || continue
    case "$dir" in
      core | core/*)
        case "$to" in
          gui* | app) fail "$file" "$inc" "core never includes $to" ;;
          core*)
            from_folder="${dir#core}"
            from_folder="${from_folder#/}"
            # A folder's subfolder (core/alerts/robots) has the folder's place.
            from_folder="${from_folder%%/*}"
            to_folder="${to#core}"
            to_folder="${to_folder#/}"
            from_rank="$(rank "$from_folder")"
            to_rank="$(rank "$to_folder")"
            if [ "$from_rank" -lt 0 ] || [ "$to_rank" -lt 0 ]; then
              [ "$from_folder" = "$to_folder" ] ||
                fail "$file" "$inc" "core/$to_folder has no place in the order"
            elif [ "$to_rank" -gt "$from_rank" ]; then
              fail "$file" "$inc" "core/$to_folder lies above core/$from_folder"
            elif [ "$to_rank" -eq "$from_rank" ] && [ "$from_folder" != "$to_folder" ]; then
              fail "$file" "$inc" "core/$from_folder and core/$to_folder never include each other"
            fi
            ;;
        esac
        ;;
      gui | gui/*)
        [ "$to" != app ] || fail "$file" "$inc" "gui never includes app"
        ;;
    esac
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(git ls-files -- 'core/*.h' 'core/*.cpp' 'core/*.inc' 'gui/*.h' 'gui/*.cpp')

if [ "$failures" -ne 0 ]; then
  echo "check-layers: $failures include(s) against the order" >&2
  exit 1
fi
echo "check-layers: every include follows the order"
