#!/bin/sh
# Each program given: "--help" prints its usage and "--version" its name and
# version on standard output, and each exits 0 within a few seconds instead of
# waiting.
set -u
status=0
for program in "$@"; do
    name=$(basename "$program")
    out=$(timeout 10 "$program" --help 2>/dev/null)
    rc=$?
    if [ "$rc" -ne 0 ]; then
        echo "FAILED: $name --help exited $rc"
        status=1
    elif ! printf '%s\n' "$out" | head -n 1 | grep -q "^usage: $name"; then
        echo "FAILED: $name --help printed no usage line"
        status=1
    elif ! timeout 10 "$program" --version 2>/dev/null | grep -q "^$name [0-9][0-9.]*$"; then
        echo "FAILED: $name --version printed no version"
        status=1
    else
        echo "ok: $name"
    fi
done
exit $status
