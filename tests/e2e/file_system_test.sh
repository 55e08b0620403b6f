#!/usr/bin/env bash
# Runs a program where writing fails: a full disk for the work files, a printer file on a full
# disk, a directory that turns read-only before the work files are deleted, and a standard
# output that is full, closed or a pipe nobody reads. Each fault must end the run with exit
# status 1 and a message naming the file and the cause; a torn report is cut off again.
# The disk cases mount a small tmpfs and need root; without it they are skipped.
#
#   file_system_test.sh PROGRAM EXAMPLES
set -u
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
examples=$2
name=$(basename "$program")
answers='sample\ne\ny\nSteel\n'
[ "$name" = microquant ] && answers='sample\ne\ne\ny\nSteel\n'

failed=0
# A sanitizer build reserves terabytes of shadow address space, so the address-space cap that shows
# bounded memory applies to the normal build only.
limit_memory() { [ -n "${XQ_SANITIZE:-}" ] || ulimit -v 400000; }
fail() { echo "FAIL: $*"; failed=1; }
expect() {  # expect CASE STATUS MESSAGE: the last run's status and standard error
    [ "$status" = "$2" ] || fail "$1: exit status $status, expected $2"
    [ "$(cat "$work/.err")" = "$name: $3" ] || fail "$1: message \"$(cat "$work/.err")\", expected \"$name: $3\""
}

work=$(mktemp -d)
mnt=""
cleanup() {
    [ -n "$mnt" ] && { umount "$mnt" 2>/dev/null; rmdir "$mnt"; }
    rm -rf "$work"
}
trap cleanup EXIT

# --- standard output -----------------------------------------------------------------------
run_dir=$work/run
mkdir "$run_dir"
cp -R "$examples/." "$run_dir/"
(cd "$run_dir" && printf "$answers" | timeout 10 "$program" >/dev/full 2>"$work/.err")
status=$?
expect "output to a full disk" 1 "Cannot write to standard output: No space left on device"
(cd "$run_dir" && printf "$answers" | timeout 10 "$program" >&- 2>"$work/.err")
status=$?
expect "output closed" 1 "Cannot write to standard output: Bad file descriptor"
# The reader is gone before anything is written: a write error, not a death by SIGPIPE (141).
(cd "$run_dir" && { sleep 0.5; printf "$answers"; } | { timeout 10 "$program" 2>"$work/.err"; echo $? >"$work/.status"; } | true)
status=$(cat "$work/.status")
expect "output to a pipe nobody reads" 1 "Cannot write to standard output: Broken pipe"

# --- inputs without end: read no further than they matter, in bounded memory ----------------
(cd "$run_dir" && limit_memory && timeout 10 "$program" </dev/zero >/dev/null 2>"$work/.err")
status=$?
expect "answers from /dev/zero" 1 \
    'More than 80 characters typed for the answer to "File name (without *.dat) :": an answer is one screen line'
big=$work/big
mkdir "$big"
cp -R "$examples/." "$big/"
for f in "$big"/*; do chmod a-w "$f"; done
{ cat "$examples/sample.dat"; for _ in $(seq 1 20); do printf 'CR K          4410.20\r\n'; done; } >"$big/huge.dat"
truncate -s 1G "$big/huge.dat"  # a gigabyte, most of it a hole that reads as NUL bytes
truncate -s 1G "$big/one-line.dat"
for case in "huge:huge.dat holds more than 16 element lines (the 17th is line 22): at most 16 can be analysed" \
            "one-line:one-line.dat line 1 is read as several records, as it has 255 characters or more: each of the five header lines must be one record, or the header ends early or late and a header line is taken for an element"; do
    file=${case%%:*}
    (cd "$big" && limit_memory && printf "$file\n${answers#sample\\n}" | timeout 10 "$program" >/dev/null 2>"$work/.err")
    status=$?
    expect "a gigabyte measurement file ($file)" 1 "${case#*:}"
done

# xquant, beside zafquant, alike.
xquant=$(dirname "$program")/xquant
if [ "$name" = zafquant ] && [ -x "$xquant" ]; then
    for target in /dev/full closed pipe; do
        case $target in
            /dev/full) (cd "$run_dir" && "$xquant" zafquant sample.dat >/dev/full 2>"$work/.err"); status=$?
                       want="No space left on device" ;;
            closed) (cd "$run_dir" && "$xquant" zafquant sample.dat >&- 2>"$work/.err"); status=$?
                    want="Bad file descriptor" ;;
            pipe) (cd "$run_dir" && { sleep 0.5; "$xquant" zafquant sample.dat 2>"$work/.err"; echo $? >"$work/.status"; } | true)
                  status=$(cat "$work/.status"); want="Broken pipe" ;;
        esac
        [ "$status" = 1 ] || fail "xquant output $target: exit status $status"
        [ "$(cat "$work/.err")" = "xquant: cannot write to standard output: $want" ] ||
            fail "xquant output $target: message \"$(cat "$work/.err")\""
    done
    # One file too large, another a pipe: each is refused, the good one still done.
    mkfifo "$big/pipe.dat"
    (cd "$big" && limit_memory && timeout 20 "$xquant" zafquant one-line.dat pipe.dat sample.dat >"$work/.out" 2>"$work/.err")
    status=$?
    [ "$status" = 1 ] || fail "xquant on huge files: exit status $status"
    grep -q "^xquant: pipe.dat: Cannot read pipe.dat: it is not a regular file" "$work/.err" ||
        fail "xquant on a pipe: $(cat "$work/.err")"
    grep -q "^xquant: one-line.dat line 1 is read as several records" "$work/.err" ||
        fail "xquant on a gigabyte line: $(cat "$work/.err")"
    grep -q "^FE " "$work/.out" || fail "xquant did not quantify sample.dat beside them"
fi

# --- disks that fill -----------------------------------------------------------------------
if [ "$(id -u)" != 0 ]; then
    echo "SKIPPED the disk cases: mounting a small tmpfs needs root"
    exit $failed
fi
mnt=$(mktemp -d)
if ! mount -t tmpfs -o size=64k tmpfs "$mnt" 2>/dev/null; then
    rmdir "$mnt"; mnt=""
    echo "SKIPPED the disk cases: cannot mount a tmpfs here"
    exit $failed
fi
fresh_disk() {  # the examples on an empty tmpfs of 64 KiB
    rm -rf "${mnt:?}"/* "$mnt"/.[!.]* 2>/dev/null
    mount -o remount,rw "$mnt"
    cp -R "$examples/." "$mnt/"
}
fill_disk() { dd if=/dev/zero of="$mnt/filler" bs=4096 2>/dev/null; sync; }

fresh_disk
fill_disk
(cd "$mnt" && printf "$answers" | timeout 10 "$program" >/dev/null 2>"$work/.err")
status=$?
expect "work files on a full disk" 1 "Cannot write data.dat: No space left on device"

# A report that only partly fits: the printer file is cut back to what it held before.
fresh_disk
printf 'earlier report\r\n%.0s' $(seq 1 250) >"$mnt/printer.prn"   # 4000 bytes: room for 96 in its page
cp "$mnt/printer.prn" "$work/printer.before"
fill_disk
rm "$mnt/filler"
# Room for the work files only: each takes a page of its own.
dd if=/dev/zero of="$mnt/filler" bs=4096 count=$(( $(df --output=avail -B4096 "$mnt" | tail -1) - 4 )) 2>/dev/null
(cd "$mnt" && printf "$answers" | timeout 10 "$program" >/dev/null 2>"$work/.err")
status=$?
expect "report on a full disk" 1 \
    "Printer fault: cannot write printer.prn: No space left on device (the part written is removed)"
cmp -s "$work/printer.before" "$mnt/printer.prn" || fail "printer.prn holds part of the report"

# The directory turns read-only while the program waits at its last question.
fresh_disk
mkfifo "$work/answers"
(cd "$mnt" && timeout 10 "$program" <"$work/answers" >/dev/null 2>"$work/.err"; echo $? >"$work/.status") &
runner=$!
{
    printf "${answers%%y*}"
    sleep 1
    mount -o remount,ro "$mnt"
    printf 'n\n'
} >"$work/answers"
wait $runner
status=$(cat "$work/.status")
expect "work files on a disk turned read-only" 1 "Cannot delete data.dat: Read-only file system"
exit $failed
