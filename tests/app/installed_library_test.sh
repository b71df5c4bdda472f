#!/bin/sh
# Installs the library from the build tree into a scratch prefix, builds the
# example program outside the source tree against it with find_package, runs
# the bundled example in memory and compares its result with the program's.
#   installed_library_test.sh SOURCE_DIR BUILD_DIR
set -eu
source_dir=$1
build_dir=$2
scratch=$(mktemp -d /tmp/unitlearn-install-XXXXXX)
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build_dir" --prefix "$scratch/prefix" >/dev/null
cp -r "$source_dir/examples/library" "$scratch/consumer"
cmake -S "$scratch/consumer" -B "$scratch/consumer-build" \
  -DCMAKE_PREFIX_PATH="$scratch/prefix" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$scratch/consumer-build" >/dev/null

mkdir "$scratch/run"
cp "$source_dir/examples/language/prm98.tmp" "$source_dir/examples/language/stream.txt" "$scratch/run/"
(cd "$scratch/run" && "$scratch/prefix/bin/unitlearn")
"$scratch/consumer-build/run_in_memory" "$scratch/run/prm98.tmp" "$scratch/run/stream.txt" \
  > "$scratch/in-memory.tmp"
cmp "$scratch/run/resp98.tmp" "$scratch/in-memory.tmp"
test -f "$scratch/prefix/include/unitlearn/unitlearn.h"
echo "installed library gives the program's $(wc -c < "$scratch/in-memory.tmp") bytes"
