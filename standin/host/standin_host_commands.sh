#!/bin/sh
# What a user meets at the stand-in host's command line, one process a
# command: wrong folders and words answer a message and a non-zero exit (never
# an abort), UTF-8 words reach the file system once encoded and come back as
# they were given, notes and activities need a contact that exists, and the
# options answer the driver's questions and show what reaches the host; users
# log in by name and password, and groups, addresses and the change log are
# reached through strata as the host reaches them.
set -eu
host="$1"
folder=$(mktemp -d)
trap 'chmod -R u+rwx "$folder" 2>/dev/null; rm -rf "$folder"' EXIT
errors="$folder/.stderr"

. "$(dirname "$0")/host_script.sh"
printf '' >"$errors"

# Folders that cannot hold a database.
printf 'a file' >"$folder/afile"
long=$(printf '%0300d' 0)
run create "$folder/afile" Carol
expect "create on a file" 1 "cannot make the folder .*afile: Not a directory"
run create "$folder/afile/sub" Carol
expect "create below a file" 1 "cannot make the folder"
run create "$folder/$long" Carol
expect "create with a 300-character name" 1 "cannot make the folder .*: File name too long"
run list "$folder/missing" carol
expect "a missing folder has no database" 1 "there is no database in $folder/missing\$"
run list "$folder/afile" carol
expect "a file has no database" 1 "there is no database in"
mkdir "$folder/empty"
run list "$folder/empty" carol
expect "an empty folder has no database" 1 "there is no database in"
printf '%s\n' "$err" | grep -q "asked" && fail "an empty folder was offered a restore"
[ -z "$(ls -A "$folder/empty")" ] || fail "the open left files in the empty folder"
echo "ok: no question, nothing left behind"

# A folder the user may not read; root is made a plain user first.
mkdir "$folder/locked"
chmod 0 "$folder/locked"
as_user=""
plain_host="$host"
if [ "$(id -u)" -eq 0 ]; then
    chmod 755 "$folder"
    as_user="setpriv --reuid=65534 --regid=65534 --clear-groups"
    # A checkout under a folder only root may enter: the plain user runs a
    # copy of the host and what it loads, in a folder it can reach.
    if ! $as_user "$host" status >/dev/null 2>&1; then
        reach=$(mktemp -d /tmp/standin-host-plain-XXXXXX)
        trap 'chmod -R u+rwx "$folder" 2>/dev/null; rm -rf "$folder" "$reach"' EXIT
        from=$(dirname "$host")
        cp -P "$host" "$from"/lib*.so* "$from"/*.so "$from"/*.flt "$reach"/
        chmod -R a+rX "$reach"
        plain_host="$reach/$(basename "$host")"
    fi
fi
set +e
out=$($as_user "$plain_host" list "$folder/locked" carol 2>"$errors")
rc=$?
set -e
err=$(cat "$errors")
expect "a folder the user may not read" 1 "open the database in .*locked: The database could not be opened because appropriate access rights were denied.* (status -108 DAL_ACCESS_DENIED)$"
chmod 700 "$folder/locked" "$folder"

# Words are UTF-8 on the command line and Windows-1252 in the driver.
asa=$(printf '\303\205sa')        # A-ring, as a shell makes the name
cafe=$(printf 'Caf\303\251')      # e-acute
zurich=$(printf 'Z\303\274rich')  # u-umlaut
bjorn=$(printf 'Bj\303\270rn')    # o-slash
mkdir "$folder/$asa"
run create "$folder/$asa" "$bjorn"
expect "create in a folder the user made" 0 ""
[ -f "$folder/$asa/contacts.ddf" ] || fail "the database is not in the folder the user made"
run create "$folder/$cafe" "$bjorn"
expect "create in a new folder named with e-acute" 0 ""
printf '%s\n' "$out" | grep -q "created $folder/$cafe/contacts.ddf" || fail "the folder is not printed as given"
[ -f "$folder/$cafe/contacts.ddf" ] || fail "the new folder is not named as given"
[ "$(ls "$folder" | LC_ALL=C sort)" = "$(printf '%s\n' "$asa" "$cafe" afile empty locked | LC_ALL=C sort)" ] ||
    fail "names were encoded twice"
echo "ok: names reach the file system encoded once"
run add "$folder/$asa" "$bjorn" company="$cafe" city="$zurich" last=Smith
expect "add with accented fields" 0 ""
contact="$out"
run list "$folder/$asa" "$bjorn"
expect "list" 0 ""
printf '%s\n' "$out" | grep -q "$contact  $cafe                 Smith .* $zurich\$" || fail "the fields do not come back as given"
echo "ok: the fields come back as given, in their columns"
run add "$folder/$asa" "$bjorn" company="$(printf '\346\227\245\346\234\254')"
expect "a character outside Windows-1252" 2 "a character the system's character set (Windows-1252) lacks"
run list "$folder/$(printf 'caf\351')" "$bjorn"
expect "a word that is not UTF-8" 2 "is not UTF-8 text (byte 0xE9)"
run create "$folder/$(printf '\316\261')" "$bjorn"
expect "a folder outside Windows-1252" 2 "lacks"
[ ! -e "$folder/$(printf '\316\261')" ] || fail "a refused folder was made"
echo "ok: a refused word makes nothing"

# Notes and activities need a contact that exists.
run note "$folder/$asa" "$bjorn" 0TQPU0000000 "Called"
expect "a note for a contact that does not exist" 1 "there is no contact with the id 0TQPU0000000"
run note "$folder/$asa" "$bjorn" "" "Called"
expect "a note without a contact" 2 "note needs a contact id"
run activity "$folder/$asa" "$bjorn" nonsense Meeting 202703011000 202703010945
expect "an activity for a contact that does not exist" 1 "there is no contact with the id nonsense"
run alarms "$folder/$asa" "$bjorn"
expect "the refused activity left no alarm" 0 ""
printf '%s\n' "$out" | grep -q "^0 alarms" || fail "the refused activity left an alarm"
run note "$folder/$asa" "$bjorn" "$contact" "Called"
expect "a note for the contact" 0 ""

# Users and log-in: with one user any name logs in as that user, as the host
# does; with two the name must be one of them, and its password must match.
run login "$folder/$asa" nobody
expect "the only user stands for any name" 0 ""
printf '%s\n' "$out" | grep -q "^logged in as $bjorn (own record " || fail "the only user was not logged in"
run adduser "$folder/$asa" "$bjorn" Carol secret standard
expect "a second user" 0 ""
run adduser "$folder/$asa" "$bjorn" Dan "" boss
expect "an unknown level" 2 "a level is admin, standard or browse, not boss"
run users "$folder/$asa" "$bjorn"
expect "the users" 0 ""
printf '%s\n' "$out" | grep -q "^2 users" || fail "not two users"
printf '%s\n' "$out" | grep -q "Carol  *standard  *own record [0-9A-Z]\{12\}\$" || fail "Carol is not listed with her own record"
printf '%s\n' "$out" | grep -q "$bjorn  *admin  *own record .*  logged in\$" || fail "the administrator is not listed as logged in"
run list "$folder/$asa" nobody
expect "an unknown user" 1 "there is no user nobody in"
run login "$folder/$asa" carol --password=wrong
expect "a wrong password" 1 "wrong password for carol"
run login "$folder/$asa" carol --password=secret
expect "a log-in with the password" 0 ""
printf '%s\n' "$out" | grep -q "^logged in as Carol" || fail "Carol was not logged in"

# Groups and e-mail addresses of a contact.
run group "$folder/$asa" "$bjorn" Customers "$contact"
expect "a group with a member" 0 ""
group="$out"
run members "$folder/$asa" "$bjorn" "$group"
expect "its members" 0 ""
printf '%s\n' "$out" | grep -q "^1 member$" && printf '%s\n' "$out" | grep -q "$contact  $cafe" || fail "the member is not listed"
run groups "$folder/$asa" "$bjorn" "$contact"
expect "the contact's groups" 0 ""
printf '%s\n' "$out" | grep -q "$group  Customers  *1 member$" || fail "the group is not listed for the contact"
run leave "$folder/$asa" "$bjorn" "$group" "$contact"
expect "the contact leaves" 0 ""
run members "$folder/$asa" "$bjorn" "$group"
printf '%s\n' "$out" | grep -q "^0 members" || fail "the member is still listed"
run join "$folder/$asa" "$bjorn" 0TQPU0000000 "$contact"
expect "a group that does not exist" 1 "there is no group with the id 0TQPU0000000"
run email "$folder/$asa" "$bjorn" "$contact" "smith@$cafe.example"
expect "an address" 0 ""
run email "$folder/$asa" "$bjorn" "$contact" smith@work.example Work
expect "a second address" 0 ""
run emails "$folder/$asa" "$bjorn" "$contact"
expect "the addresses" 0 ""
printf '%s\n' "$out" | grep -q "smith@$cafe.example  Internet  primary\$" || fail "the first address is not the primary one, as given"
printf '%s\n' "$out" | grep -q "smith@work.example  Work\$" || fail "the second address is not listed"
run changes "$folder/$asa" "$bjorn"
expect "the change log" 0 ""
printf '%s\n' "$out" | grep -q "^ *12  " && fail "the change log has a deletion nobody made"
printf '%s\n' "$out" | grep -q "^ *30  " || fail "the change log lacks the addresses"
echo "ok: users, groups, addresses and the change log"

# A damaged database: the restore the driver offers needs --yes.
rm "$folder/$asa/contacts.mdx"
run list "$folder/$asa" "$bjorn"
expect "a damaged database without --yes" 1 "the driver asked: .*restore"
printf '%s\n' "$err" | grep -q -- "answered no (--yes answers yes)" || fail "the answer is not told"
run list "$folder/$asa" "$bjorn" --yes --verbose
expect "a damaged database with --yes is restored" 0 "host question: .*restore the database? - answered yes"
printf '%s\n' "$err" | grep -q "host progress: Repairing database" || fail "the repair's progress is not shown"
printf '%s\n' "$out" | grep -q "$contact  $cafe" || fail "the restored database lost the contact"
[ -f "$folder/$asa/contacts.mdx" ] || fail "the index was not made anew"
run -v list "$folder/$asa" "$bjorn"
expect "--verbose shows the open" 0 "host progress: Opening database"
[ "$(printf '%s\n' "$out" | head -1)" = "3 contacts by company" ] || fail "--verbose changed the output"
run list "$folder/$asa" "$bjorn"
[ -z "$err" ] || fail "without --verbose the host shows nothing"
echo "ok: quiet without --verbose"

# Options.
run list "$folder/$asa" "$bjorn" --colour
expect "an unknown option" 2 "unknown option '--colour'"
run note "$folder/$asa" "$bjorn" "$contact" -- --yes
expect "words after -- are no options" 0 ""
run --help
expect "--help" 0 ""
printf '%s\n' "$out" | grep -q -- "-y, --yes" && printf '%s\n' "$out" | grep -q -- "-v, --verbose" ||
    fail "the usage text does not tell the options"
echo "ok: the usage text tells the options"

# Exchange, one process a step: two databases kept in step through packets,
# a merge file, an import through the text filter and an export; each run
# prints its summary, and a run the host refuses says why.
mkdir "$folder/head" "$folder/branch"
run create "$folder/head" Hana
expect "the head office's database" 0 ""
run create "$folder/branch" Bert
expect "the branch's database" 0 ""
run add "$folder/head" hana company=Orbit city=Graz
orbit="$out"
run sync-send "$folder/head" hana Branch "$folder/p1.syn"
expect "a send to a partner not set up" 1 "there is no synchronization partner \"Branch\" in this database"
run sync-setup "$folder/head" hana Branch
expect "a partner set up" 0 ""
run sync-send "$folder/head" hana Branch "$folder/p1.syn"
expect "the initial packet" 0 ""
printf '%s\n' "$out" | grep -q "^Initial send to Branch: " || fail "the send's summary is not shown"
run sync-receive "$folder/branch" bert "$folder/p1.syn" Head
expect "the branch receives it from a new partner" 0 ""
printf '%s\n' "$out" | grep -q "^Received from Head: 2 Contacts" || fail "the receive's summary is not shown"
run sync-receive "$folder/branch" bert "$folder/p1.syn"
expect "the same packet again" 1 "message: packet 1 from Head was received already"
run sync-receive "$folder/head" hana "$folder/p1.syn"
expect "a database's own packet" 1 "was written by this database"
run list "$folder/branch" bert
printf '%s\n' "$out" | grep -q "$orbit  Orbit .* Graz" || fail "the branch lacks the contact sent"
run sync-send "$folder/branch" bert Head "$folder/b1.syn"
expect "the branch's packet back" 0 ""
run sync-receive "$folder/head" hana "$folder/b1.syn"
expect "the head office receives it" 0 ""
printf '%s\n' "$out" | grep -q "^Updated:  1 Contact" ||
    fail "the head office should write only the branch's own contact, not the echoes of its own"
# One more round: the head's echo of what it received is sent back, and the
# branch, which holds it already, writes nothing; then nothing is left to send.
run sync-send "$folder/head" hana Branch "$folder/p2.syn"
expect "the head office's second packet" 0 ""
run sync-receive "$folder/branch" bert "$folder/p2.syn"
expect "the branch receives the echo" 0 ""
printf '%s\n' "$out" | grep -q "^Received from Head: 1 Contact" || fail "the echo's summary is not shown"
printf '%s\n' "$out" | grep -q "^Updated:" && fail "an echo wrote records on the branch"
run sync-send "$folder/branch" bert Head "$folder/b2.syn"
expect "the branch has nothing new" 0 ""
printf '%s\n' "$out" | grep -q "^Sent changes to Head: 0 records" || fail "the branch sent records again"
run merge-write "$folder/head" hana "$folder/all.mrg"
expect "a merge file" 0 ""
printf '%s\n' "$out" | grep -q "^wrote 3 contacts and 0 groups" || fail "the merge file's counts are not shown"
run merge-apply "$folder/branch" bert "$folder/p1.syn"
expect "a packet is no merge file" 1 "is not a merge file"
run merge-apply "$folder/branch" bert "$folder/all.mrg"
expect "the merge file merged" 0 ""
printf '%s\n' "$out" | grep -q "^Received:  3 Contacts" || fail "the merge's summary is not shown"
printf 'Company,City,Notes\r\nPine,Porto,first call\r\n' >"$folder/people.csv"
run import "$folder/head" hana "$folder/people.csv" Notes=notes
expect "an import with the notes column mapped" 0 ""
printf '%s\n' "$out" | grep -q "3 columns mapped, merged): 2 contacts, 2 notes" ||
    fail "the import's counts are not shown (the first line is a record without the options dialog)"
run import "$folder/head" hana "$folder/people.csv" Shoe=City
expect "a column the file lacks" 1 "has no column \"Shoe\""
run import "$folder/head" hana "$folder/people.csv" City=Shoe
expect "a field the contacts lack" 1 "the contacts have no field \"Shoe\""
run export "$folder/head" hana "$folder/out.csv" Company City
expect "an export" 0 ""
bom=$(printf '\357\273\277')
grep -q "^Pine,Porto" "$folder/out.csv" && head -1 "$folder/out.csv" | grep -q "^${bom}Company,City" ||
    fail "the export lacks its UTF-8 mark, its header or the imported contact"
run --charset=1252 export "$folder/head" hana "$folder/old.csv" company city
expect "an export in Windows-1252 by the field words" 0 ""
head -1 "$folder/old.csv" | grep -q "^Company,City" && grep -q "^Pine,Porto" "$folder/old.csv" ||
    fail "the Windows-1252 export has a mark or lacks its header or the contact"
run export "$folder/head" hana "$folder/out.xls"
expect "an export no filter writes" 1 "no export filter writes"
run sync-receive "$folder/head" hana
expect "a receive without a file" 2 "sync-receive needs a file"
printf 'an old database' >"$folder/old.odb"
run convert "$folder/converted" carl "$folder/old.odb"
expect "a conversion without a reader of the old files" 1 "message: no reader of previous-version databases opens"
echo "ok: synchronisation, merge files, import and export"

# An import as a new user meets it: a UTF-8 file of another program (its
# mark, an "E-mail" column, dates in several forms, a line end inside a
# quoted value), its names line said in words; then the host's own export
# of it imported into a second database reads back the same.
mkdir "$folder/trip" "$folder/back"
run create "$folder/trip" Tess
run create "$folder/back" Bill
printf '\357\273\277Company,First Name,Last Name,Birthday,E-mail,City\r\n"K\303\266ln GmbH",Mary Ann,,01/05/2020,m@k.example,"Main St\r\nKoln"\r\nBolt,Bob,Berg,2020-01-06,,Bath\r\nCrest,Cy,Cole,soon,,Cork\r\n' >"$folder/trip.csv"
run -v import "$folder/trip" tess "$folder/trip.csv" new names
expect "an import with its names line said in words" 0 ""
printf '%s\n' "$out" | grep -q "6 columns mapped, as new records): 3 contacts, 0 notes and 1 e-mail addresses added; 1 value was not imported: \"soon\" (Birthday)" ||
    fail "the import's summary: $out"
printf '%s\n' "$err" | grep -q "^  host progress [0-9]" && fail "-v printed a line per progress step"
run list "$folder/trip" tess
oe=$(printf '\303\266')
printf '%s\n' "$out" | grep -q "K${oe}ln GmbH  *Mary Ann  *Main St" || fail "the first name alone got a last name, or a value is lost: $out"
run export "$folder/trip" tess "$folder/trip-out.csv" company first last Birthday city
expect "the export by the field words and a field's name" 0 ""
grep -q '^Bolt,Bob,Berg,2020-01-06,Bath' "$folder/trip-out.csv" || fail "the export lost the date: $(cat "$folder/trip-out.csv")"
run import "$folder/back" bill "$folder/trip-out.csv" new names
expect "the export imported again" 0 ""
printf '%s\n' "$out" | grep -q "5 columns mapped, as new records): 4 contacts" || fail "the export's import: $out"
run export "$folder/back" bill "$folder/back-out.csv" company first last Birthday city
grep -v '^Tess\|^Bill\|,Tess,\|,Bill,' "$folder/trip-out.csv" | sort >"$folder/trip.sorted"
grep -v '^Tess\|^Bill\|,Tess,\|,Bill,' "$folder/back-out.csv" | sort >"$folder/back.sorted"
cmp -s "$folder/trip.sorted" "$folder/back.sorted" || fail "the export did not read back the same: $(diff "$folder/trip.sorted" "$folder/back.sorted")"
printf 'Company,Last Name,Birthday\r\nDune,Dahl,1/7/2021 9:15 AM\r\n' >"$folder/merge.csv"
run import "$folder/trip" tess "$folder/merge.csv" names
expect "a merged import with a date" 0 ""
run export "$folder/trip" tess "$folder/merged.csv" company last Birthday
grep -q '^Dune,Dahl,2021-01-07' "$folder/merged.csv" || fail "the merged import lost the date: $(cat "$folder/merged.csv")"
run import "$folder/trip" tess "$folder/trip.csv" separator=semicolon
expect "a separator the filter lacks" 2 "import takes"
printf 'x' >"$folder/t.dbf"
run import "$folder/trip" tess "$folder/t.dbf" names
expect "a dBASE table names its own columns" 1 "a dBASE table names its columns itself"
run add "$folder/trip" tess first=Bob
run list "$folder/trip" tess first first=Bob
printf '%s\n' "$out" | grep -qE "^    [0-9A-Z]{12}  +Bob  " || fail "first=Bob also wrote the last name: $out"
if perl -MXBase -e 1 >/dev/null 2>&1; then
    # A dBASE IV table with memos from an independent writer: its memo
    # column feeds the notes, its character set named in a word.
    perl -MXBase -e 'my $t = XBase->create("name" => $ARGV[0], "version" => 4,
        "field_names" => ["COMPANY", "LASTNAME", "NOTES"], "field_types" => ["C", "C", "M"],
        "field_lengths" => [30, 30, 10], "field_decimals" => [0, 0, 0]) or die XBase->errstr;
        $t->set_record(0, "Ember", "Eck", "called twice\r\nno answer") or die $t->errstr; $t->close;' \
        "$folder/ember.dbf"
    run import "$folder/trip" tess "$folder/ember.dbf" new charset=ansi LASTNAME=last NOTES=notes
    expect "a dBASE table with memos" 0 ""
    printf '%s\n' "$out" | grep -q "3 columns mapped, as new records): 1 contacts, 1 notes" || fail "the table's import: $out"
    echo "ok: a dBASE table with memos written by Perl's XBase"
fi
echo "ok: an import of another program's file, the host's export read back"
