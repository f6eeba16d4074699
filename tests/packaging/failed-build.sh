#!/usr/bin/env bash
# failed-build.sh SOURCE-DIR: a project that does not compile must make the build step fail with
# the compiler's error on the console, not let the test run go on with stale programs.
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/src"
printf 'cmake_minimum_required(VERSION 3.25)\nproject(Broken CXX)\nadd_executable(broken main.cpp)\n' \
    >"$work/src/CMakeLists.txt"
printf 'int main() { return undeclared_name; }\n' >"$work/src/main.cpp"

root=$work/src
. "$1/scripts/build-steps.sh"
configure_tree "$work/build"
status=0
build_tree "$work/build" 2>"$work/err" || status=$?
cat "$work/err"
[ "$status" -ne 0 ] || { echo "the build of a broken project reported success"; exit 1; }
grep -q "undeclared_name" "$work/err" || { echo "the compiler's error was not shown"; exit 1; }
grep -q "the build failed" "$work/err" || { echo "no message that the build failed"; exit 1; }
