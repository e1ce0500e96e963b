#!/bin/sh
# The installed tree works where it is moved to: installs the build into a
# temporary prefix, moves the prefix, and runs the main job and every
# program's --version from there; no run path names a folder of the build.
set -eu
build="$1"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
    echo "FAILED: $1"
    exit 1
}
cmake --install "$build" --prefix "$scratch/first" --component runtime >"$scratch/install.log" ||
    fail "the install failed: $(tail -n 5 "$scratch/install.log")"
mv "$scratch/first" "$scratch/moved"
tree="$scratch/moved"
libdir=$(cd "$tree" && ls -d lib*/companion | head -n 1)
[ -n "$libdir" ] || fail "no companion folder under the library folder"
for program in standin_host wordsteer perfsteer; do
    [ -L "$tree/bin/$program" ] || fail "bin/$program is not a link"
    out=$("$tree/bin/$program" --version) || fail "$program --version failed"
    printf '%s\n' "$out" | grep -q "^$program [0-9][0-9.]*$" || fail "$program --version printed '$out'"
done
echo "ok: the programs answer --version from the moved tree"
for library in strata exchange faxdesk companion-win32 companion-mfc; do
    file=$(ls "$tree/$libdir"/lib$library.so.* 2>/dev/null | head -n 1)
    [ -n "$file" ] || fail "lib$library.so.<version> is not installed"
    readelf -d "$file" | grep -q "SONAME.*lib$library\.so\.[0-9]" || fail "lib$library has no versioned SONAME"
done
echo "ok: the libraries have versioned names"
for file in "$tree/$libdir"/*; do
    [ -f "$file" ] && [ ! -L "$file" ] || continue
    paths=$(readelf -d "$file" 2>/dev/null | sed -n 's/.*R\(UN\)\{0,1\}PATH.*\[\(.*\)\]/\2/p')
    for p in $(printf '%s' "$paths" | tr ':' ' '); do
        [ "$p" = '$ORIGIN' ] || fail "$(basename "$file") has the run path $p"
    done
done
echo "ok: every run path is \$ORIGIN"
out=$(cd "$scratch" && "$tree/bin/standin_host" demo "$scratch/demo" 2>&1) || fail "the demo failed: $(printf '%s\n' "$out" | tail -n 5)"
printf '%s\n' "$out" | tail -n 1 | grep -q "all steps ok" || fail "the demo did not end with every step ok"
echo "ok: the main job runs from the moved tree"
