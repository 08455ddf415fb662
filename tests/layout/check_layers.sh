#!/bin/bash
# Checks the layering of the source tree (run from anywhere; $1 is the source
# root), by includes and by links. Each engine subfolder includes only itself
# and the ones below it; the engine includes no screen code; the text core, the
# file-system modules, the archive, the driver and the rescue-media builder
# include only the engine's bottom layer and link neither the rest of the engine
# nor the screen code (the builder's program, builder/app, is screen code over
# it); the host layer and the platform stand-ins include no engine header at all.
# In the main program (app/), each folder includes itself and the folders its
# README names; only main.cpp lies flat in app/; outside it, only the rescue-media
# builder's program includes it, for the installation state.
set -euo pipefail
root=$1
cd "$root"
# Engine layers, from the bottom up.
order="base device disk session edit exec command"
# Folders that sit beside or under the engine's bottom layer, not above it.
below_engine=(library generic fsnone fat ntfs ext2fs linuxswap reiserfs backup builder driver)
below_all=(platform host)
faults=0
fault() { echo "$1"; faults=$((faults + 1)); }
existing() {  # the given folders that exist (a folder joins once it is made)
  local d
  for d in "$@"; do [ -d "$d" ] && echo "$d"; done
}
includes() {  # "<file> <target>" for every project include under the given folders
  [ $# -eq 0 ] && return
  grep -rHo --include='*.h' --include='*.cpp' --include='*.c' '^#include "[^"]*"' "$@" |
    sed 's/:#include "/ /; s/"$//'
}
# One awk pass over every include: the rule comes from the including file's
# top folder; a fault is printed as a line of its own.
include_faults() {
  awk -v order="$order" -v below_engine="${below_engine[*]}" -v below_all="${below_all[*]}" '
    BEGIN {
      n = split(order, o, " "); for (i = 1; i <= n; i++) rank[o[i]] = i
      split(below_engine, b, " "); for (i in b) under[b[i]] = 1
      split(below_all, a, " "); for (i in a) bottom[a[i]] = 1
    }
    {
      file = $1; target = $2
      if (file ~ /^builder\/app\//) next
      split(file, f, "/"); split(target, t, "/")
      if (f[1] == "engine") {
        if (t[1] == "engine" && t[3] != "") {
          if (!(t[2] in rank) || !(f[2] in rank)) { print "unknown engine subfolder in " file " -> " target; next }
          if (rank[t[2]] > rank[f[2]]) print file " includes " target " (a higher layer)"
        } else if (t[1] == "ui") print file " includes " target " (screen code)"
      } else if (f[1] in under) {
        if (t[1] == "engine" && t[2] != "base") print file " includes " target " (only engine/base is below it)"
        else if (t[1] == "ui") print file " includes " target " (screen code)"
      } else if (f[1] in bottom) {
        if (t[1] == "engine") print file " includes " target " (the engine is above it)"
      }
    }'
}
while IFS= read -r line; do fault "$line"; done < <(
  includes $(existing engine "${below_engine[@]}" "${below_all[@]}") | include_faults)

# The main program's folders and the folders each may include besides itself.
# The branches (create, restore, explore) never include one another; only the
# wizard knows them; texts includes nothing of app/.
app_rules="main:application;texts:;application:texts commit wizard;commit:texts application wizard"
app_rules+=";wizard:texts application commit create restore explore"
app_rules+=";create:texts application commit wizard;restore:texts application commit wizard"
app_rules+=";explore:texts application commit wizard"
# stvkit's uninstaller reads the installation state the main program keeps.
app_outside="builder/app/ app/application/shell_command.h"
app_include_faults() {
  awk -v rules="$app_rules" -v outside="$app_outside" '
    BEGIN {
      n = split(rules, r, ";")
      for (i = 1; i <= n; i++) {
        split(r[i], kv, ":"); known[kv[1]] = 1
        m = split(kv[2], may, " "); for (j = 1; j <= m; j++) allowed[kv[1], may[j]] = 1
      }
    }
    $2 ~ /^app\// {
      file = $1; target = $2
      split(file, f, "/"); split(target, t, "/")
      if (f[1] != "app") {
        split(outside, o, " ")
        if (index(file, o[1]) != 1 || target != o[2]) print file " includes " target " (the main program)"
        next
      }
      from = (f[3] == "") ? (f[2] == "main.cpp" ? "main" : "") : f[2]
      if (from == "" || !(from in known)) next  # reported as a file out of place
      if (t[3] == "" || !(t[2] in known) || t[2] == "main") { print file " includes " target " (not in a folder of app/)"; next }
      if (t[2] != from && !((from, t[2]) in allowed)) print file " includes " target " (app/" from " may not include app/" t[2] ")"
    }'
}
if [ -d app ]; then
  while IFS= read -r f; do
    fault "$f lies flat in app/ (only main.cpp does)"
  done < <(find app -maxdepth 1 -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) -not -name main.cpp | sort)
  while IFS= read -r d; do
    case ";$app_rules" in *";${d#app/}:"*) ;; *) fault "$d is not a folder the layer check knows";; esac
  done < <(find app -mindepth 1 -maxdepth 1 -type d | sort)
  sources=()
  for d in */; do
    case $d in build/|tests/|scripts/|resources/) ;; *) sources+=("${d%/}");; esac
  done
  while IFS= read -r line; do fault "$line"; done < <(includes "${sources[@]}" | app_include_faults)
fi

# Links: the libraries these folders build name no library above them. The
# backup folder's all-in-one interface target is the one exception: it exists
# to hand tests and programs the archive together with the engine that drives it.
links() {  # "<file> <target> <libraries...>" per stv_subsystem/target_link_libraries call
  local f
  for f in "$@"; do
    tr '\n' ' ' <"$f" | grep -oE '(stv_subsystem|target_link_libraries)\([^)]*\)' |
      sed -E "s|^[a-z_]+\(|$f |; s/\)$//; s/ (DEPS|PUBLIC|PRIVATE|INTERFACE|DIRS|EXCLUDE) / /g"
  done
}
engine_links() { links engine/CMakeLists.txt; }
while read -r file target libs; do
  for lib in $libs; do
    [ "$lib" = stv_ui ] && fault "$file: $target links $lib (screen code)"
  done
done < <(engine_links)
cmake_files=()
for d in $(existing "${below_engine[@]}" "${below_all[@]}"); do
  while IFS= read -r f; do cmake_files+=("$f"); done < <(find "$d" -name CMakeLists.txt -not -path 'builder/app/*')
done
while read -r file target libs; do
  [ "$target" = stv_backup ] && continue
  for lib in $libs; do
    case $lib in
      stv_engine|stv_backup|stv_ui) fault "$file: $target links $lib (above the engine's bottom layer)";;
    esac
  done
done < <(links "${cmake_files[@]}")

if [ "$faults" -ne 0 ]; then
  echo "$faults include(s) or link(s) against the layers"
  exit 1
fi
echo "layers: ok"
