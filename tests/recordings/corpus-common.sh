# Shared by make-corpus.sh and replay-recording.sh: reading corpus.txt and
# running carrow on a printer-table entry of its own.
#
# Needs QTL_BIN (the folder of carrow, qtl-monitor and qtl-printer-sim).

CORPUS_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
PRINTER_NAME="Talvik Recorded"

# corpus_entry NAME: sets PORT SIM_ARGS COMMAND EXIT TEXT REPLAYS and the
# run's QTL_TIME_SCALE; false for an unknown name.
corpus_entry() {
    local fields
    mapfile -t fields < <(grep -v '^#' "$CORPUS_DIR/corpus.txt" |
        awk -F'|' -v n="$1" '{ gsub(/^ +| +$/, "", $1) } $1 == n {
            for (i = 2; i <= 8; i++) { gsub(/^ +| +$/, "", $i); print $i } }')
    [ ${#fields[@]} -gt 0 ] || return 1
    PORT=${fields[0]} SIM_ARGS=${fields[1]} COMMAND=${fields[2]} EXIT=${fields[3]}
    TEXT=${fields[4]} REPLAYS=${fields[5]}
    export QTL_TIME_SCALE=${fields[6]:-0.02}
}

corpus_names() {
    grep -v '^#' "$CORPUS_DIR/corpus.txt" | grep . | awk -F'|' '{ gsub(/^ +| +$/, "", $1); print $1 }'
}

# make_scratch: a private folder with the printer table, the runtime folder
# and the lock folder of one run; SCRATCH names it.
make_scratch() {
    SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/qtl-recording.XXXXXX")
    chmod 700 "$SCRATCH"
    mkdir -m 700 "$SCRATCH/run" "$SCRATCH/lock" "$SCRATCH/work"
    export QTL_REGISTRY=$SCRATCH/registry.reg QTL_RUNTIME_DIR=$SCRATCH/run
    export QTL_LOCK_DIR=$SCRATCH/lock QTL_EVENTLOG=$SCRATCH/events.txt
    export QTL_MONITOR=$QTL_BIN/qtl-monitor XDG_STATE_HOME=$SCRATCH/state
    # The monitor the tools start ends a second after the last client.
    printf '%s\r\n\r\n%s\r\n%s\r\n' 'Windows Registry Editor Version 5.00' \
        '[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Print\Monitors\Quintal Monitor]' \
        '"IdleTimeout"=dword:00000001' >"$QTL_REGISTRY"
}

# carrow_command: the entry's command with @ and % filled in, one word a line.
carrow_command() {
    local word
    for word in $COMMAND; do
        word=${word//@/$CORPUS_DIR\/}
        word=${word//%/$SCRATCH\/work}
        echo "$word"
    done
}

# run_carrow DEVICE [EXTRA...]: adds the printer on DEVICE with the entry's
# port and runs its command; output in $SCRATCH/out.txt, status in STATUS.
run_carrow() {
    local device=$1
    shift
    local -a words
    mapfile -t words < <(carrow_command)
    (cd "$SCRATCH/work" &&
        "$QTL_BIN/carrow" printers add "$PRINTER_NAME" --port "$PORT" --device "$device" \
            --default >/dev/null &&
        "$QTL_BIN/carrow" "${words[@]}" "$@") >"$SCRATCH/out.txt" 2>&1
    STATUS=$?
}

# The monitor a run started ends on its own; wait for it so that nothing of
# the run is left.
wait_for_monitor() {
    local i
    for i in $(seq 50); do
        [ -e "$QTL_RUNTIME_DIR/tvqtllm" ] || return 0
        sleep 0.1
    done
}
