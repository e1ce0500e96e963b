#!/bin/sh
# The stand-in host's commands one process each, on one database in a fresh
# folder: the driver reached through strata as the host reaches it. Fails on the first step that fails or shows the wrong result.
set -eu
host="$1"
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
expect() {  # expect <what> <pattern> <output>
    printf '%s\n' "$3" | grep -q -- "$2" || { echo "FAILED: $1: got"; printf '%s\n' "$3"; exit 1; }
    echo "ok: $1"
}
"$host" create "$folder" Carol
a=$("$host" add "$folder" carol company=Acme last=Smith first=Al city=Oslo)
b=$("$host" add "$folder" carol company=Beta last=Jones first=Bo city=Rome)
"$host" edit "$folder" carol "$b" city=Riga
out=$("$host" list "$folder" carol city)
expect "three contacts by city, Oslo before Riga" "3 contacts by city" "$out"
expect "the edit is stored" "$b  Beta .*Riga" "$out"
[ "$(printf '%s\n' "$out" | grep -n Oslo | cut -d: -f1)" -lt "$(printf '%s\n' "$out" | grep -n Riga | cut -d: -f1)" ]
out=$("$host" list "$folder" carol last city=R)
expect "the filter leaves one" "1 contact by last" "$out"
"$host" note "$folder" carol "$a" "Called"
"$host" activity "$folder" carol "$a" Meeting 202703011000 202703010945
out=$("$host" alarms "$folder" carol)
expect "one alarm" "1 alarm" "$out"
expect "for the occurrence at 10:00" "2027-03-01 10:00" "$out"
"$host" delete "$folder" carol "$a"
out=$("$host" list "$folder" carol)
expect "two contacts left" "2 contacts by company" "$out"
out=$("$host" alarms "$folder" carol)
expect "the alarm went with its activity" "0 alarms" "$out"
if "$host" delete "$folder" carol "$a" 2>/dev/null; then echo "FAILED: a deleted contact was deleted again"; exit 1; fi
echo "ok: a second delete fails"
# With one user any name stands for that user; with two it must be one of them.
"$host" adduser "$folder" carol Dan
if "$host" list "$folder" nobody 2>/dev/null; then echo "FAILED: an unknown user logged in"; exit 1; fi
echo "ok: an unknown user is refused"
