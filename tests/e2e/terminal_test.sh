#!/usr/bin/env bash
# Drives a program in a real 80x25 terminal (tmux): each answer is typed when its prompt
# shows, where the cursor waits, and the screen at the hard-copy question is compared with a
# golden screen. UPDATE_GOLDEN=1 rewrites the golden screen instead.
#
#   terminal_test.sh PROGRAM EXAMPLES GOLDEN "PROMPT=ANSWER"...
set -u
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
examples=$2
golden=$3
shift 3

command -v tmux >/dev/null || { echo "tmux is not installed"; exit 1; }
scratch=$(mktemp -d)
socket="xq-terminal-$$"
cleanup() { tmux -L "$socket" kill-server 2>/dev/null; rm -rf "$scratch"; }
trap cleanup EXIT
cp -R "$examples/." "$scratch/"

tmux -L "$socket" -f /dev/null new-session -d -s run -x 80 -y 25 \
  "cd '$scratch' && '$program'; echo \$? >'$scratch/.status'; sleep 60"

screen() { tmux -L "$socket" capture-pane -p -t run | sed -e 's/[[:space:]]*$//'; }
wait_for() {
  for _ in $(seq 1 100); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  echo "timed out waiting for: $1"; screen; exit 1
}
type_answer() { tmux -L "$socket" send-keys -t run -l "$1"; tmux -L "$socket" send-keys -t run Enter; }

# True when a row of the screen ends with the text: its answer has not been typed or was wiped.
row_ends_with() {
  screen | awk -v p="$1" 'length($0) >= length(p) && substr($0, length($0) - length(p) + 1) == p { f = 1 }
                          END { exit !f }'
}

previous=""
for exchange in "$@"; do
  prompt=${exchange%%=*}
  if [ "$prompt" = "$previous" ]; then
    # Asked again in its place: wait until the refused answer has been wiped.
    for _ in $(seq 1 100); do row_ends_with "$prompt" && break; sleep 0.1; done
  fi
  wait_for "$prompt"
  sleep 0.2  # let the program put the cursor where the answer goes
  type_answer "${exchange#*=}"
  previous=$prompt
done
wait_for "Hard copy (y/n):"

# Pad to 25 rows so the comparison does not depend on how tmux trims the pane.
actual=$(screen; for _ in $(seq 1 25); do echo; done)
actual=$(printf '%s\n' "$actual" | head -n 25)
cursor=$(tmux -L "$socket" display -p -t run '#{cursor_y} #{cursor_x}')

type_answer n
for _ in $(seq 1 100); do [ -f "$scratch/.status" ] && break; sleep 0.1; done
status=$(cat "$scratch/.status" 2>/dev/null || echo none)

if [ "${UPDATE_GOLDEN:-0}" = 1 ]; then
  printf '%s\n' "$actual" >"$golden"
  echo "updated $golden"
  exit 0
fi
failed=0
if ! diff -u "$golden" <(printf '%s\n' "$actual"); then failed=1; fi
# The cursor waits right after the prompt and its trailing blank (tmux counts from 0).
row=$(grep -n "Hard copy (y/n):" "$golden" | cut -d: -f1)
line=$(sed -n "${row}p" "$golden")
want_cursor="$((row - 1)) $(( ${#line} + 1 ))"
if [ "$cursor" != "$want_cursor" ]; then echo "cursor at $cursor, want $want_cursor"; failed=1; fi
if [ "$status" != 0 ]; then echo "exit status $status"; failed=1; fi
[ -e "$scratch/data.dat" ] && { echo "work files left behind"; failed=1; }
exit $failed
