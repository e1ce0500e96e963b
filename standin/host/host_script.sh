# What the host's command scripts share; sourced after they set host, folder
# and errors. run <word>... leaves the host's exit code, output and messages
# in rc, out and err; expect <what> <exit code> <pattern of stderr, or "">
# checks them; fail <what> ends the script with what was seen.
fail() {
    echo "FAILED: $1"
    printf 'exit %s\nstdout:\n%s\nstderr:\n%s\n' "$rc" "$out" "$err"
    exit 1
}
run() {
    set +e
    out=$("$host" "$@" 2>"$errors")
    rc=$?
    set -e
    err=$(cat "$errors")
}
expect() {
    [ "$rc" -eq "$2" ] || fail "$1: exit $rc, not $2"
    [ -z "$3" ] || printf '%s\n' "$err" | grep -q -- "$3" || fail "$1: no message '$3'"
    echo "ok: $1"
}
out="" err="" rc=0
