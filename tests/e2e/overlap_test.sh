#!/usr/bin/env bash
# A second run in a directory where a run is still going is refused, and the first is
# not disturbed: it ends with its own correct results.
set -u
bindir=$1
examples=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp -R "$examples/." "$scratch/"
cd "$scratch"

# The first run waits at its first question until its answers arrive through the fifo.
mkfifo answers
"$bindir/semiquant" <answers >first.pages 2>first.err &
first=$!
exec 3>answers
sleep 0.5

printf 'sample\ne\nn\n' | "$bindir/semiquant" >second.pages 2>second.err
second=$?

printf 'sample\ne\nn\n' >&3
exec 3>&-
wait $first
first_status=$?

failed=0
[ "$second" = 1 ] || { echo "second run: status $second, want 1"; failed=1; }
grep -q "Another analysis is running in this directory" second.err || { echo "second run message:"; cat second.err; failed=1; }
[ "$first_status" = 0 ] || { echo "first run: status $first_status"; cat first.err; failed=1; }
grep -q "FE        K        0.765" first.pages || { echo "first run results:"; cat first.pages; failed=1; }
[ ! -e data.dat ] || { echo "work files left"; failed=1; }
exit $failed
