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
    # The monitor the tools start ends about a second of real time after the
    # last client. Its idle time goes by QTL_TIME_SCALE like every wait: one
    # second at 0.02 would be 20 ms, which a busy machine can spend between
    # carrow's check that the monitor listens and its connection.
    local idle
    idle=$(awk -v s="${QTL_TIME_SCALE:-1}" 'BEGIN { n = int(1 / s + 0.999); print (n < 1 ? 1 : n) }')
    printf '%s\r\n\r\n%s\r\n"IdleTimeout"=dword:%08x\r\n' 'Windows Registry Editor Version 5.00' \
        '[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Print\Monitors\Quintal Monitor]' \
        "$idle" >"$QTL_REGISTRY"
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

# umockdev_replay NODE RECORDING SCRIPT: runs the bash SCRIPT under
# umockdev-run with the terminal node /dev/NODE playing RECORDING; its output
# goes to standard output. Each run gets a node of its own: umockdev backs it
# with a pseudo-terminal that plays the recording.
#
# umockdev's script player takes the host's closing of the node for the end
# of the session and starts the script again from its first line. carrow
# closes and reopens the port within one recording (a settings transfer reads
# the identifiers first; a USB printer restarts into its loader), so the node
# is held open for the run, as a printer's line stays there while the host
# has it closed; the monitor opens and closes it as it always does.
umockdev_replay() {
    local node=$1 recording=$2 script=$3
    printf 'P: /devices/virtual/tty/%s\nN: %s\nE: DEVNAME=/dev/%s\nE: MAJOR=4\nE: MINOR=%d\nE: SUBSYSTEM=tty\n' \
        "$node" "$node" "$node" $(($$ % 200 + 50)) >"$SCRATCH/node.umockdev"
    # Under AddressSanitizer umockdev's preload library comes first.
    ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 \
        umockdev-run -d "$SCRATCH/node.umockdev" -s "/dev/$node=$recording" -- \
        bash -c "exec 3<>/dev/$node; $script"
}
