#!/usr/bin/env bash
# Starts a program in terminals (tmux) of several sizes: one narrower than 80 columns or with
# fewer rows than the program draws on is refused at once with a message naming the size
# needed; one just large enough shows the first question.
#
#   terminal_size_test.sh PROGRAM EXAMPLES ROWS_NEEDED
set -u
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
examples=$2
rows_needed=$3
name=$(basename "$program")

command -v tmux >/dev/null || { echo "tmux is not installed"; exit 1; }
scratch=$(mktemp -d)
socket=""
cleanup() { [ -n "$socket" ] && tmux -L "$socket" kill-server 2>/dev/null; rm -rf "$scratch"; }
trap cleanup EXIT
cp -R "$examples/." "$scratch/"

failed=0
run_at() {  # run_at COLUMNS ROWS: the program's exit status in .status, its standard error in .err
    rm -f "$scratch/.status" "$scratch/.err"
    [ -n "$socket" ] && tmux -L "$socket" kill-server 2>/dev/null
    socket="xq-size-$$-$1x$2"  # a server of its own for each size
    tmux -L "$socket" -f /dev/null new-session -d -s run -x "$1" -y "$2" \
      "cd '$scratch' && '$program' 2>'$scratch/.err'; echo \$? >'$scratch/.status'; sleep 60"
}
wait_status() {
    for _ in $(seq 1 100); do [ -s "$scratch/.status" ] && return 0; sleep 0.1; done
    return 1
}

for size in "60 20" "79 $rows_needed" "80 $((rows_needed - 1))"; do
    set -- $size
    run_at "$1" "$2"
    if ! wait_status; then echo "$1 x $2: not refused"; failed=1; continue; fi
    want="$name: The terminal has $1 columns and $2 rows: $name needs at least 80 columns and $rows_needed rows (enlarge the window)"
    [ "$(cat "$scratch/.status")" = 1 ] || { echo "$1 x $2: exit status $(cat "$scratch/.status")"; failed=1; }
    [ "$(cat "$scratch/.err")" = "$want" ] || { echo "$1 x $2: message \"$(cat "$scratch/.err")\""; failed=1; }
done

run_at 80 "$rows_needed"
shown=0
for _ in $(seq 1 100); do
    tmux -L "$socket" capture-pane -p -t run | grep -qF "File name (without *.dat) :" && { shown=1; break; }
    sleep 0.1
done
[ "$shown" = 1 ] || { echo "80 x $rows_needed: the first question is not shown"; failed=1; }
[ -s "$scratch/.status" ] && { echo "80 x $rows_needed: ended with $(cat "$scratch/.status")"; failed=1; }
exit $failed
