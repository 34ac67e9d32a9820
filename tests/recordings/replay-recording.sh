#!/bin/bash
# Replays one recording of the corpus against the real carrow and checks the
# outcome that corpus.txt gives for it (exit status and a text of the
# output):
#
#   replay-recording.sh sim NAME       qtl-printer-sim --replay plays the printer
#   replay-recording.sh umockdev NAME  umockdev-run --script plays it, with no
#                                      code of ours on the printer's side
set -u
. "$(dirname "$0")/corpus-common.sh"
: "${QTL_BIN:?set QTL_BIN to the folder of carrow, qtl-monitor and qtl-printer-sim}"
mode=$1
name=$2
corpus_entry "$name" || { echo "$name: not in corpus.txt"; exit 1; }
recording=$CORPUS_DIR/$name.script
make_scratch
trap 'rm -rf "$SCRATCH"' EXIT

case $mode in
sim)
    "$QTL_BIN/qtl-printer-sim" --link "$SCRATCH/printer" --replay "$recording" \
        2>"$SCRATCH/sim.txt" &
    sim=$!
    for _ in $(seq 100); do [ -L "$SCRATCH/printer" ] && break; sleep 0.05; done
    run_carrow "$SCRATCH/printer"
    # The replay ends by itself at a difference; else it is stopped here.
    kill "$sim" 2>/dev/null
    wait "$sim"
    replay=$?
    ;;
umockdev)
    command -v umockdev-run >/dev/null || { echo "umockdev-run is not installed"; exit 77; }
    export -f run_carrow carrow_command
    export SCRATCH PORT COMMAND CORPUS_DIR PRINTER_NAME QTL_BIN
    node=ttyQTLR$$
    umockdev_replay $node "$recording" \
        'run_carrow /dev/'$node'; echo $STATUS >"$SCRATCH/status"' >"$SCRATCH/umockdev.txt" 2>&1
    replay=$?
    STATUS=$(cat "$SCRATCH/status" 2>/dev/null || echo none)
    ;;
*)
    echo "replay-recording.sh: the mode is sim or umockdev, not $mode"
    exit 2
    ;;
esac
wait_for_monitor

ok=1
if [ "$STATUS" != "$EXIT" ]; then
    echo "$name ($mode): carrow ended with $STATUS, the recording's run with $EXIT"
    ok=0
fi
if ! grep -qF -- "$TEXT" "$SCRATCH/out.txt"; then
    echo "$name ($mode): carrow's output lacks \"$TEXT\""
    ok=0
fi
if [ "$replay" != 0 ]; then
    echo "$name ($mode): the replay failed (status $replay):"
    cat "$SCRATCH/sim.txt" "$SCRATCH/umockdev.txt" 2>/dev/null | sed 's/^/    /'
    ok=0
fi
if [ $ok = 0 ]; then
    echo "carrow's output:"
    sed 's/^/    /' "$SCRATCH/out.txt"
    exit 1
fi
echo "$name ($mode): exit status $STATUS and \"$TEXT\", as recorded"
