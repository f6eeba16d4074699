#!/bin/sh
# guard-names-missing.sh PYTHON GUARD BUILD-DIR PACKAGE
python=$1 guard=$2 build=$3 package=$4
out=$("$python" "$guard" "$build" --without "$package" 2>&1) && {
    echo "the guard passed although $package was dropped from the lists:"; echo "$out"; exit 1
}
echo "$out"
echo "$out" | grep -q "the build uses $package " || { echo "the guard did not name $package"; exit 1; }
