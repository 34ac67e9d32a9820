#!/bin/bash
# carrow download --record against the virtual printer, then the recording
# replayed: by qtl-printer-sim --replay and by umockdev-run --script the
# download gets the same verdict; with the file changed by one byte the
# replay stops at the page that holds it and names it.
set -u
. "$(dirname "$0")/corpus-common.sh"
: "${QTL_BIN:?set QTL_BIN to the folder of carrow, qtl-monitor and qtl-printer-sim}"
corpus_entry download-firmware-mod
make_scratch
trap 'rm -rf "$SCRATCH"' EXIT
fail() {
    echo "round trip: $*"
    sed 's/^/    /' "$SCRATCH/out.txt" "$SCRATCH"/sim*.txt 2>/dev/null
    exit 1
}
start_sim() {
    rm -f "$SCRATCH/printer"
    "$QTL_BIN/qtl-printer-sim" --link "$SCRATCH/printer" "$@" 2>"$SCRATCH/sim.txt" &
    sim=$!
    for _ in $(seq 100); do [ -L "$SCRATCH/printer" ] && break; sleep 0.05; done
}
verdict() { grep '^Verdict:' "$SCRATCH/out.txt"; }

file=$SCRATCH/QTLFW200.MOD
cp "$CORPUS_DIR/files/QTLFW200.MOD" "$file"
COMMAND="download $file"
recording=$SCRATCH/download.script

start_sim
run_carrow "$SCRATCH/printer" --record "$recording"
kill $sim; wait $sim
[ "$STATUS" = 0 ] || fail "the recorded download ended with $STATUS"
grep -q "The recording is complete: $recording" "$SCRATCH/out.txt" || fail "carrow did not say where the recording is"
[ "$(stat -c %a "$recording")" = 600 ] || fail "the recording is not mode 0600"
recorded=$(verdict)
[ -n "$recorded" ] || fail "no verdict"


start_sim --replay "$recording"
run_carrow "$SCRATCH/printer"
kill $sim; wait $sim || fail "the replay of the same download found a difference"
[ "$STATUS" = 0 ] && [ "$(verdict)" = "$recorded" ] || fail "the replayed download ended with $STATUS, $(verdict)"

if command -v umockdev-run >/dev/null; then
    export -f run_carrow carrow_command
    export SCRATCH PORT COMMAND CORPUS_DIR PRINTER_NAME QTL_BIN
    # carrow --device on the node, as a technician replays a recording.
    node=ttyQTLT$$
    umockdev_replay $node "$recording" \
        'cd "$SCRATCH/work" && "$QTL_BIN/carrow" download "'"$file"'" --device /dev/'$node' \
            >"$SCRATCH/out.txt" 2>&1; echo $? >"$SCRATCH/status"' >"$SCRATCH/sim-umockdev.txt" 2>&1 ||
        fail "umockdev-run found a difference"
    [ "$(cat "$SCRATCH/status")" = 0 ] && [ "$(verdict)" = "$recorded" ] ||
        fail "under umockdev-run the download ended with $(cat "$SCRATCH/status"), $(verdict)"
    wait_for_monitor
fi

# One byte of the file changed.
python3 - "$file" <<'PY'
import sys
path = sys.argv[1]
data = bytearray(open(path, 'rb').read())
data[3000] ^= 0x01
open(path, 'wb').write(data)
PY
start_sim --replay "$recording"
run_carrow "$SCRATCH/printer"
# The replay ends by itself at the difference; a replay still waiting for
# the host is stopped and says what it still expected.
for _ in $(seq 20); do kill -0 $sim 2>/dev/null || break; sleep 0.1; done
kill $sim 2>/dev/null
wait $sim
replay=$?
[ "$replay" = 1 ] || fail "the replay of the changed file ended with $replay"
[ "$STATUS" != 0 ] || fail "carrow took the changed file as the recorded one"
line=$(grep 'replay stopped: the host differs' "$SCRATCH/sim.txt") || fail "the replay named no difference"
echo "$line"
# The host stream holds the load-mode command (4 bytes) and the load command
# (7 bytes) before the data: byte 3000 of the file is byte 3011 of the stream.
echo "$line" | grep -q "at byte 3011 (page [0-9]* of the MOD data, line [0-9]* of the recording)" ||
    fail "the difference is not named by its position and page"
page=$(echo "$line" | sed -E 's/.*\(page ([0-9]+) of.*/\1/')
# The page is the recorded write that holds byte 3000 of the data.
expected=$(python3 - "$recording" <<'PY'
import sys
count = 0
pages = 0
found = None
started = False
for line in open(sys.argv[1], 'rb').read().split(b'\n'):
    if not line.startswith(b'w '):
        continue
    data = line.split(b' ', 2)[2]
    raw = bytearray()
    i = 0
    while i < len(data):
        if data[i] == 0x5e:
            raw.append(0x5e if data[i + 1] == 0x60 else data[i + 1] - 64)
            i += 2
        else:
            raw.append(data[i])
            i += 1
    if started:
        pages += 1
        if found is None and count <= 3000 < count + len(raw):
            found = pages
        count += len(raw)
    if raw.startswith(b'\x1bMod'):
        started = True
print(found)
PY
)
[ "$page" = "$expected" ] || fail "the replay named page $page, the changed byte is in page $expected"
echo "round trip: same verdict ($recorded) when replayed; the changed byte stopped the replay at page $page"
