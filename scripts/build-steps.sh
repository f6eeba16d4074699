# Sourced by ./run and ./test: configuring and building with a short line of progress, the
# compiler's errors and warnings in full, and the build's own exit status.

# configure_tree DIR CMAKE-ARGS...
configure_tree() {
    local dir=$1; shift
    mkdir -p "$dir"
    echo "$(basename "$dir"): configuring"
    if ! cmake -S "$root" -B "$dir" "$@" >"$dir/configure.log" 2>&1; then
        cat "$dir/configure.log" >&2
        echo "$(basename "$dir"): configuring failed (see above)" >&2
        return 1
    fi
}

# build_tree DIR [TARGET...]; no targets means all. Prints how far the build has come at most every
# ten seconds, so a slow machine is never silent for long.
build_tree() {
    local dir=$1; shift
    local args=(--build "$dir" -j"$(nproc)")
    [ $# -gt 0 ] && args+=(--target "$@")
    local name last=$SECONDS percent=0 line status
    name=$(basename "$dir")
    echo "$name: building"
    : >"$dir/build.log"
    set +e
    cmake "${args[@]}" 2>&1 | {
        while IFS= read -r line; do
            printf '%s\n' "$line" >>"$dir/build.log"
            case $line in
            \[*%\]*) percent=${line#[}; percent=${percent%%%]*}; percent=${percent// /} ;;
            *error* | *warning:* | *Error*) printf '%s\n' "$line" >&2 ;;
            esac
            if [ $((SECONDS - last)) -ge 10 ]; then
                last=$SECONDS
                echo "$name: building, $percent%"
            fi
        done
    }
    status=${PIPESTATUS[0]}
    set -e
    if [ "$status" -ne 0 ]; then
        echo "$name: the build failed (its whole output is in $dir/build.log)" >&2
        return "$status"
    fi
}
