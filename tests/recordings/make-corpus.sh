#!/bin/bash
# Records the corpus anew from the virtual printer: every entry of
# corpus.txt is run with carrow --record against qtl-printer-sim, checked
# against its expected outcome, and compared with the recording it
# replaces (the bytes both ways; delays, nodes and versions are left out).
#
#   QTL_BIN=build/default/bin tests/recordings/make-corpus.sh [NAME...]
set -u
. "$(dirname "$0")/corpus-common.sh"
: "${QTL_BIN:?set QTL_BIN to the folder of carrow, qtl-monitor and qtl-printer-sim}"

# The bytes of a recording without what changes from run to run.
exchanged() {
    grep -aE '^[rw] |^# (event|line-speed):' "$1" | sed -E 's/^([rw]) [0-9]+ /\1 /'
}

failed=0
names=("$@")
[ ${#names[@]} -gt 0 ] || mapfile -t names < <(corpus_names)
for name in "${names[@]}"; do
    corpus_entry "$name" || { echo "$name: not in corpus.txt"; failed=1; continue; }
    make_scratch
    # shellcheck disable=SC2086
    "$QTL_BIN/qtl-printer-sim" --link "$SCRATCH/printer" $SIM_ARGS 2>"$SCRATCH/sim.txt" &
    sim=$!
    for _ in $(seq 100); do [ -L "$SCRATCH/printer" ] && break; sleep 0.05; done
    new=$SCRATCH/new.script
    run_carrow "$SCRATCH/printer" --record "$new"
    kill "$sim"
    wait "$sim" 2>/dev/null
    wait_for_monitor
    if [ "$STATUS" != "$EXIT" ] || ! grep -qF -- "$TEXT" "$SCRATCH/out.txt"; then
        echo "$name: carrow ended with $STATUS (expected $EXIT) or its output lacks \"$TEXT\":"
        sed 's/^/    /' "$SCRATCH/out.txt"
        failed=1
        rm -rf "$SCRATCH"
        continue
    fi
    old=$CORPUS_DIR/$name.script
    if [ ! -e "$old" ]; then
        echo "$name: new"
    elif diff -q <(exchanged "$old") <(exchanged "$new") >/dev/null; then
        echo "$name: the same bytes (timing may differ)"
    else
        echo "$name: changed:"
        diff <(exchanged "$old") <(exchanged "$new") | head -20 | cut -c1-120 | sed 's/^/    /'
    fi
    install -m 0644 "$new" "$old"
    rm -rf "$SCRATCH"
done
exit $failed
