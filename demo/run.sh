#!/bin/sh
# Runs the sandbox build of vksnd on a generated sample disc: drive q is DEMO_DIR/drives/q, and
# the files land in DEMO_DIR/work. It fails unless the tool succeeds and leaves exactly the files
# that the sample disc holds, byte for byte, as the disc's maker wrote them to DEMO_DIR/expected.
#   demo/run.sh MAKE_SAMPLE_DISC VKSND DEMO_DIR
set -eu
case $#:${3:-} in
  3:/*) ;;
  *) echo "usage: demo/run.sh MAKE_SAMPLE_DISC VKSND ABSOLUTE_DEMO_DIR" >&2; exit 2 ;;
esac
make_sample=$1 vksnd=$2 demo=$3
rm -rf "$demo"
mkdir -p "$demo/drives/q" "$demo/work" "$demo/expected"
"$make_sample" "$demo/drives/q/music.mtf" "$demo/expected"
echo "Sample disc: $demo/drives/q/music.mtf ($(wc -c <"$demo/drives/q/music.mtf") bytes)"
echo "\$ cd $demo/work && vksnd q"
status=0
(cd "$demo/work" && "$vksnd" q) || status=$?
echo "exit status $status; files written:"
for file in "$demo"/work/*; do
  [ -e "$file" ] && echo "  ${file##*/}  $(wc -c <"$file") bytes"
done
[ "$status" -eq 0 ] || { echo "vksnd failed on the sample disc"; exit 1; }
written=$(cd "$demo/work" && ls -A) expected=$(cd "$demo/expected" && ls -A)
[ "$written" = "$expected" ] || { echo "the files written are not those of the sample disc: $expected"; exit 1; }
for name in $expected; do
  cmp -s "$demo/expected/$name" "$demo/work/$name" ||
    { echo "$name does not hold the bytes of its entry on the sample disc"; exit 1; }
done
