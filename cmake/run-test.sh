#!/bin/sh
# run-test.sh SOURCE_DIR BINARY_DIR HOME PROGRAM [ARGS...]
# Runs one test program in the test environment: STAVEMARK_TEST makes the disk
# stand-in refuse everything but image files and loop devices, and each program
# (and each Windows profile of it) gets its own settings folder. ctest runs a
# program's cases side by side, so each case (named by --gtest_filter) gets a
# folder of its own inside it: one case's registry, WININIT.INI or recorded
# restarts are never another's.
export STV_SOURCE_DIR="$1" STV_BINARY_DIR="$2"
export STAVEMARK_TEST=1
# Leaks of system libraries are not ours (see lsan.supp).
export LSAN_OPTIONS="suppressions=$1/cmake/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
home="$3${STAVEMARK_WINDOWS:+-$STAVEMARK_WINDOWS}"
shift 3
for arg in "$@"; do
  case $arg in
    --gtest_filter=*) home="$home/$(printf '%s' "${arg#--gtest_filter=}" | tr -c 'A-Za-z0-9._-' '_')" ;;
  esac
done
export STAVEMARK_HOME="$home"
exec "$@"

