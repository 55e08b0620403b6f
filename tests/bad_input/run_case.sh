#!/usr/bin/env bash
# Runs one row of the bad-input table (cases.tsv) for one program.
#
#   run_case.sh --list TABLE                        prints "case program" for every row and program
#   run_case.sh BINDIR EXAMPLES TABLE CASE PROGRAM  runs that row; exit 0 pass, 1 fail, 77 skipped
#
# The working directory starts as a copy of examples/, is edited by the row's setup, and the
# program runs there under `timeout 10` with the row's answers. Checked: the exit status, the
# message on standard error, the files left behind (nothing but the work files and printer.prn
# may be created), the input files byte for byte, and that no output holds inf or nan.
set -u

table_rows() {  # prints the rows of the table without comments, fields separated by tabs
    grep -v -e '^#' -e '^[[:space:]]*$' "$1" | tail -n +2
}

programs_of() {
    if [ "$1" = all ]; then echo "zafquant semiquant microquant thinfilm"; else echo "${1//,/ }"; fi
}

if [ "${1:-}" = --list ]; then
    table_rows "$2" | while IFS=$'\t' read -r name programs _; do
        for p in $(programs_of "$programs"); do echo "$name $p"; done
    done
    exit 0
fi

bindir=$1
examples=$2
table=$3
case_name=$4
program=$5

row=""
while IFS=$'\t' read -r name programs setup answers status message files user; do
    [ "$name" = "$case_name" ] || continue
    for p in $(programs_of "$programs"); do
        [ "$p" = "$program" ] && row=found && break 2
    done
done < <(table_rows "$table")
[ -n "$row" ] || { echo "no row $case_name for $program in $table"; exit 1; }

# --- helpers for the setup snippets; each works in the current (scratch) directory ------------

# put_line N FORMAT: line N of sample.dat becomes printf FORMAT (bytes such as \x00 allowed).
put_line() {
    { head -n "$(($1 - 1))" sample.dat; printf "$2"; printf '\r\n'; tail -n "+$(($1 + 1))" sample.dat; } >.edit &&
        mv .edit sample.dat
}
# add_line FORMAT [COUNT]: appends the line COUNT times (once by default).
add_line() {
    local i
    for ((i = 0; i < ${2:-1}; i++)); do printf "$1"; printf '\r\n'; done >>sample.dat
}
# values FILE V1 V2 ...: FILE holds the values, one a line.
values() {
    local file=$1
    shift
    : >"$file"
    for v in "$@"; do printf '%s\r\n' "$v" >>"$file"; done
}
# line_ends cr|lf: sample.dat with CR-only or LF-only line ends.
line_ends() {
    case $1 in
        cr) tr -d '\n' <sample.dat >.edit ;;
        lf) tr -d '\r' <sample.dat >.edit ;;
    esac
    mv .edit sample.dat
}

# --- the run ----------------------------------------------------------------------------------

scratch=$(mktemp -d)
out=$(mktemp -d)
trap 'chmod -R u+rwx "$scratch" 2>/dev/null; rm -rf "$scratch" "$out"' EXIT
cp -R "$examples/." "$scratch/"

run_as=()
if [ "$user" = unprivileged ] && [ "$(id -u)" = 0 ]; then
    # Root is not stopped by file modes: run the program as nobody, if that can be done here.
    run_as=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
    chmod 777 "$scratch"
    chmod a+r "$scratch"/*
    if ! "${run_as[@]}" test -x "$bindir/$program" 2>/dev/null || ! "${run_as[@]}" test -r "$scratch/sample.dat"; then
        echo "SKIPPED: running as root and cannot run $program as user nobody (setpriv), so file modes cannot be tested"
        exit 77
    fi
fi

if [ "$setup" != - ]; then
    (cd "$scratch" && eval "$setup") || { echo "setup failed: $setup"; exit 1; }
fi

# Snapshot of the prepared directory: every regular file must come through unchanged.
mkdir "$out/before"
(cd "$scratch" && find . -mindepth 1 -maxdepth 1 -printf '%f\n' | LC_ALL=C sort) >"$out/inputs"
(cd "$scratch" && find . -mindepth 1 -maxdepth 1 -type f -exec cp -p {} "$out/before/" \;)

input=/dev/null
if [ "$answers" != - ]; then
    spectrometer=""
    [ "$program" = microquant ] && spectrometer='e\n'
    printf "${answers//<eds>/$spectrometer}" >"$out/answers"
    input=$out/answers
fi

(cd "$scratch" && timeout 10 "${run_as[@]}" "$bindir/$program" <"$input" >"$out/pages" 2>"$out/stderr")
actual_status=$?

failed=0
fail() { echo "FAIL: $*"; failed=1; }

if [ "$actual_status" = 124 ]; then
    fail "the run did not end within 10 seconds"
elif [ "$actual_status" != "$status" ]; then
    fail "exit status $actual_status, expected $status"
fi

# The FE row of each program's element table for examples/, as a correct run shows it.
case $program in
    zafquant) fe_row='      FE      K     0\.765   0\.997  0\.970  1\.010  0\.977      78\.187    75\.888' ;;
    semiquant) fe_row='         FE        K        0\.765           76\.466            75\.340' ;;
    microquant) fe_row='         FE        K    16890\.700           76\.844            75\.367' ;;
    thinfilm) fe_row='   FE       K  16890\.700     1\.142          75\.316           73\.654' ;;
esac

stderr_text=$(cat "$out/stderr")
if [ "$status" = 0 ]; then
    [ -z "$stderr_text" ] || fail "unexpected message on standard error"
    pattern=${message//<fe-row>/^$fe_row\$}
    case $pattern in
        -) ;;
        "!"*) ! grep -a -q -E -- "${pattern#!}" "$out/pages" || fail "the screen shows: ${pattern#!}" ;;
        *) grep -a -q -E -- "$pattern" "$out/pages" || fail "the screen does not show: $pattern" ;;
    esac
else
    case $message in
        "~"*) grep -a -q -F -- "${message#\~}" "$out/stderr" || fail "the message does not contain: ${message#\~}" ;;
        *) [ "$stderr_text" = "$program: $message" ] || fail "expected message: $program: $message" ;;
    esac
fi

# No output may show a number that is inf or nan.
for f in pages stderr; do
    if grep -a -i -w -q -E 'inf|infinity|nan' "$out/$f"; then fail "inf or nan in $f"; fi
done
if [ -f "$scratch/printer.prn" ] && grep -a -i -w -q -E 'inf|infinity|nan' "$scratch/printer.prn"; then
    fail "inf or nan in printer.prn"
fi

# Input files byte for byte.
for f in "$out/before"/*; do
    [ -e "$f" ] || continue
    name=$(basename "$f")
    cmp -s "$f" "$scratch/$name" || fail "input file $name was changed or removed"
done

# Files left behind: the inputs plus what the row names, nothing else.
{
    cat "$out/inputs"
    case $files in *work*) printf '%s\n' data.dat elem.dat line.dat cps.dat ;; esac
    case $files in *prn*) echo printer.prn ;; esac
} | LC_ALL=C sort -u >"$out/expected-files"
(cd "$scratch" && find . -mindepth 1 -maxdepth 1 -printf '%f\n' | LC_ALL=C sort) >"$out/files"
if ! diff -u --label expected-files --label files "$out/expected-files" "$out/files"; then
    fail "files left behind differ"
fi

if [ "$failed" != 0 ]; then
    echo "--- exit status: $actual_status"
    echo "--- standard error:"
    cat -v "$out/stderr"
    echo "--- last screen:"
    tail -n 27 "$out/pages" | cat -v
fi
exit $failed
