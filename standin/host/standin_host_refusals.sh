#!/bin/sh
# What the stand-in host refuses so that nothing is lost without a word and
# nobody gets rights they were not given, one process a command: a create over
# a database, changes of the users by someone who is no administrator or that
# would leave none, a database whose users a repair lost, and dates and times
# that do not exist.
set -eu
host="$1"
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
errors="$folder/.stderr"

. "$(dirname "$0")/host_script.sh"
# count <what> <number> <command words...>: the first line of a list says how many.
count() {
    what=$1 want=$2
    shift 2
    run "$@"
    expect "$what" 0 ""
    printf '%s\n' "$out" | head -n 1 | grep -q "^$want " || fail "$what: not $want"
}

db="$folder/db"
run --password=boss create "$db" Boss
expect "create" 0 ""
run --password=boss add "$db" Boss last=Smith
expect "a contact" 0 ""
contact=$out

# A create never replaces a database without being told to.
run create "$db" Other
expect "create over a database" 1 "already holds a database; --replace"
count "the contacts stay" 2 --password=boss list "$db" Boss
run --replace --password=new create "$db" Other
expect "create --replace" 0 ""
count "the new database has its own user's record only" 1 --password=new list "$db" Other
run --password=boss login "$db" Boss
expect "the old users are gone with it" 1 "wrong password\|no user"

# Changing the users needs an administrator, and one always remains.
run --password=new adduser "$db" Other Sam sam standard
expect "the administrator adds a standard user" 0 ""
run --password=sam adduser "$db" Sam Eve eve admin
expect "a standard user cannot add an administrator" 1 "appropriate user privileges"
[ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] || fail "the refusal took more than one line"
printf '%s\n' "$err" | grep -q "^standin_host: add user Eve: You do not have .* (status -76 DAL_NO_PRIVILEGE)$" ||
    fail "the refusal is not the host's message with its status"
echo "ok: a failure is told once, as the host's message with its status"
run --password=sam adduser "$db" Sam Dan dan standard
expect "nor any user" 1 "appropriate user privileges"
count "a refused user leaves no record behind" 2 --password=new list "$db" Other
run --password=sam removeuser "$db" Sam Other
expect "a standard user cannot remove the administrator" 1 "appropriate user privileges"
run --password=new removeuser "$db" Other Other
expect "the only administrator cannot remove itself" 1 "only administrator"
count "both users stay" 2 --password=new users "$db" Other
run --password=new adduser "$db" Other Ada ada admin
expect "a second administrator" 0 ""
run --password=new removeuser "$db" Other Other
expect "then the first may go" 0 ""
run --password=ada removeuser "$db" Ada Sam
expect "the administrator removes a user" 0 ""
count "one user left" 1 --password=ada users "$db" Ada

# A repair that loses the list of users opens to nobody until an
# administrator is set again.
rm "$db/contacts.ddf"
run --password=x list "$db" Mallory
expect "a damaged database is not repaired unasked" 1 ""
run --yes --password=mine login "$db" Rita
expect "the repair with --yes makes the one who asked the administrator" 0 ""
run --password=x login "$db" Mallory
expect "nobody else logs in after it" 1 "wrong password"
run --password=mine adduser "$db" Rita Tom tom standard
expect "the new administrator adds users" 0 ""
count "the contacts came through the repair" 5 --password=tom list "$db" Tom

# Dates and times that do not exist are refused, naming the value.
fresh="$folder/fresh"
run create "$fresh" Ivy
expect "a second database" 0 ""
run add "$fresh" Ivy last=Jones
contact=$out
for when in 202001011261 202001012400 000000000000 202013011200 202002301200 202104310900; do
    run activity "$fresh" Ivy "$contact" Call "$when"
    expect "start $when" 1 "$when is no date and time that exists.*status -105"
done
run activity "$fresh" Ivy "$contact" Call 2024022912
expect "a start of another form" 2 "needs a start as yyyymmddhhmm"
run activity "$fresh" Ivy "$contact" Call 202402291200
expect "29 February of a leap year" 0 ""
run activity "$fresh" Ivy "$contact" Call 202001011200 202001011261
expect "an alarm that does not exist" 1 "202001011261 is no date"
run activity "$fresh" Ivy "$contact" Call 202001011200 202001011201
expect "an alarm after the start" 1 "alarm 202001011201 comes after the start"
run activity "$fresh" Ivy "$contact" Call 202001011200 202001011200
expect "an alarm at the start" 0 ""
run alarms "$fresh" Ivy 202002300000
expect "an alarm limit that does not exist" 1 "202002300000 is no date"
count "only the real activities were made" 2 activities "$fresh" Ivy "$contact"

# Counts agree in number.
run list "$fresh" Ivy
printf '%s\n' "$out" | head -n 1 | grep -q "^2 contacts by company$" || fail "two contacts"
run list "$fresh" Ivy last=Jones
printf '%s\n' "$out" | head -n 1 | grep -q "^1 contact by company$" || fail "one contact"
echo "ok: counts agree in number"

# No words: the usage; a demo never runs over a folder that holds files.
run
expect "no words" 2 "usage: standin_host"
run demo "$fresh"
expect "a demo over a database" 1 "needs an empty folder"
count "the database is as it was" 2 list "$fresh" Ivy

# Lists have headings, columns hold for names beyond ASCII, alarms say what
# rings when and for whom, the change log how it is ordered.
zoe=$(printf 'Zo\303\253')
run adduser "$fresh" Ivy "$zoe" "" standard
expect "a user whose name is not ASCII" 0 ""
run users "$fresh" Ivy
ivy_at=$(printf '%s\n' "$out" | grep "Ivy " | sed 's/admin.*//' | wc -m)
zoe_at=$(printf '%s\n' "$out" | grep "$zoe " | sed 's/standard.*//' | wc -m)
[ "$ivy_at" -eq "$zoe_at" ] || fail "the level column moved: $ivy_at and $zoe_at characters"
echo "ok: users line up by characters"
run list "$fresh" Ivy
printf '%s\n' "$out" | sed -n 2p | grep -q "^ *id  *company  *last  *first  *city$" || fail "no column headings"
echo "ok: list headings"
run alarms "$fresh" Ivy
printf '%s\n' "$out" | grep -q "rings 2020-01-01 12:00  for 2020-01-01 12:00  Call  with Jones" || fail "the alarm is not told"
echo "ok: an alarm tells when it rings, for what and whom"
run changes "$fresh" Ivy
printf '%s\n' "$out" | head -n 1 | grep -q "changes, oldest first$" || fail "the order of the changes is not told"
echo "ok: changes say their order"
run add "$fresh" Ivy last=Kerr phone=555-0100 title=Director
expect "a contact with a phone and a title" 0 ""
run --fields=last,phone,title list "$fresh" Ivy last=Kerr
printf '%s\n' "$out" | sed -n 2p | grep -q "^ *id  *last  *phone  *title$" || fail "the fields asked for are not the headings"
printf '%s\n' "$out" | sed -n 3p | grep -q "  Kerr  555-0100  Director$" || fail "the fields asked for are not listed"
run --fields=last,nosuch list "$fresh" Ivy
expect "a field the contacts do not have" 2 "the contacts have no field nosuch"
