#!/usr/bin/env bash
# Runs one program end to end in a scratch directory with scripted answers and compares
# the screen pages, standard error, exit status, printer stream and the files left behind
# with the case's golden files. UPDATE_GOLDEN=1 rewrites the golden files instead.
#
# A case directory holds: program (its name), answers (standard input, optional: none
# means no input at all), input/ (the working directory's files) and expected/.
set -u
bindir=$1
case_dir=$(cd "$2" && pwd)
program=$(cat "$case_dir/program")
scratch=$(mktemp -d)
trap 'chmod -R u+rwx "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT

cp -R "$case_dir/input/." "$scratch/"
[ -f "$case_dir/setup" ] && (cd "$scratch" && bash "$case_dir/setup")
answers=/dev/null
[ -f "$case_dir/answers" ] && answers="$case_dir/answers"

(cd "$scratch" && "$bindir/$program" <"$answers" >"$scratch/.pages" 2>"$scratch/.stderr")
status=$?

# Date and time change from run to run; everything else of the report is compared byte for byte.
mask_clock() { sed -e 's/  Date: [0-9][0-9]-[0-9][0-9]-[0-9]\{4\}/  Date: mm-dd-yyyy/' \
                   -e 's/  Time: [0-9][0-9]:[0-9][0-9]:[0-9][0-9]/  Time: hh:mm:ss/'; }

actual=$(mktemp -d)
trap 'chmod -R u+rwx "$scratch" 2>/dev/null; rm -rf "$scratch" "$actual"' EXIT
cp "$scratch/.pages" "$actual/pages"
cp "$scratch/.stderr" "$actual/stderr"
echo "$status" >"$actual/status"
[ -f "$scratch/printer.prn" ] && mask_clock <"$scratch/printer.prn" >"$actual/printer.prn"
(cd "$scratch" && find . -mindepth 1 -maxdepth 1 ! -name '.pages' ! -name '.stderr' -printf '%f\n' | LC_ALL=C sort) \
  >"$actual/files"

failed=0
# The program's input files must be left exactly as they were.
for f in "$case_dir"/input/*; do
  name=$(basename "$f")
  [ -f "$f" ] || continue
  if ! cmp -s "$f" "$scratch/$name"; then echo "input file $name was changed"; failed=1; fi
done

if [ "${UPDATE_GOLDEN:-0}" = 1 ]; then
  rm -rf "$case_dir/expected"
  cp -R "$actual" "$case_dir/expected"
  echo "updated $case_dir/expected"
  exit 0
fi

for name in pages stderr status printer.prn files; do
  if [ -f "$case_dir/expected/$name" ] || [ -f "$actual/$name" ]; then
    if ! diff -u --label "expected/$name" --label "actual/$name" \
         "$case_dir/expected/$name" "$actual/$name" 2>/dev/null; then
      [ -f "$case_dir/expected/$name" ] || echo "unexpected $name"
      [ -f "$actual/$name" ] || echo "missing $name"
      failed=1
    fi
  fi
done
exit $failed
