#!/usr/bin/env bash
# The main job: builds what is missing, then drives a virtual QTL7300 with the
# command-line tool carrow: reads the module identifiers, downloads the sample
# firmware examples/QTLFW200.MOD and reads the printer's settings with the
# sample reference file examples/QTL7300.ref. Everything it starts (the
# virtual printer, the port monitor) runs on a throw-away registry and
# runtime folder and is stopped at the end, also on Ctrl-C.
set -euo pipefail

usage() {
    cat <<'TEXT'
Usage: scripts/demo.sh [--fast | --pace SCALE] [--no-build]

  --fast        run ten times faster than a real printer (QTL_TIME_SCALE=0.1)
  --pace SCALE  multiply every wait by SCALE (1 is the real pace, the default,
                about 80 seconds; 0.1 is --fast)
  --no-build    use the programs already built (in $CARROW_DEMO_BIN, default
                build/default/bin) instead of installing and building

QTL_TIME_SCALE in the environment sets the pace too, unless an option does.
Exit status: 0 when the three operations succeeded, 1 when one failed.
TEXT
}

root=$(cd "$(dirname "$0")/.." && pwd)
pace=${QTL_TIME_SCALE:-1}
build=1
while [ $# -gt 0 ]; do
    case "$1" in
        --fast) pace=0.1 ;;
        --pace) [ $# -ge 2 ] || { usage >&2; exit 2; }; pace=$2; shift ;;
        --pace=*) pace=${1#--pace=} ;;
        --no-build) build=0 ;;
        -h|--help) usage; exit 0 ;;
        *) echo "demo.sh: unknown option '$1'" >&2; usage >&2; exit 2 ;;
    esac
    shift
done
if ! [[ "$pace" =~ ^([0-9]+\.?[0-9]*|\.[0-9]+)$ ]] || [[ "$pace" =~ ^[0.]+$ ]]; then
    echo "demo.sh: the pace must be a positive number, not '$pace'" >&2
    exit 2
fi

bin=${CARROW_DEMO_BIN:-$root/build/default/bin}
if [ "$build" = 1 ]; then
    "$root/scripts/install-deps.sh"
    (cd "$root" && cmake --preset default >/dev/null &&
        cmake --build --preset default --target carrow_cli qtl-monitor qtl-printer-sim -j "$(nproc)")
fi
for program in carrow qtl-monitor qtl-printer-sim; do
    if [ ! -x "$bin/$program" ]; then
        echo "demo.sh: $bin/$program is missing: run scripts/demo.sh without --no-build" >&2
        exit 1
    fi
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/carrow-demo.XXXXXX")
printer_pid=""
monitor_pid=""
stop_all() {
    for pid in "$monitor_pid" "$printer_pid"; do
        if [ -n "$pid" ]; then
            kill -TERM "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
        fi
    done
    rm -rf "$tmp"
}
trap stop_all EXIT
trap 'echo; echo "demo.sh: interrupted; stopping what it started." >&2; exit 130' INT TERM

export QTL_REGISTRY="$tmp/registry.reg"
export QTL_RUNTIME_DIR="$tmp/run"
export QTL_EVENTLOG="$tmp/events.log"
export QTL_TIME_SCALE="$pace"
export PATH="$bin:$PATH"
mkdir -p "$tmp/work"
cd "$tmp/work"

# The monitor is started here and stopped at the end; the spooler stand-in
# must not start a second one that would outlive the demo.
printf '%s\r\n' 'Windows Registry Editor Version 5.00' '' \
    '[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Print\Monitors\Quintal Monitor]' \
    '"AutoStart"=dword:00000000' >"$QTL_REGISTRY"

wait_for() {  # wait_for TEST PATH WHAT PID LOG
    local i
    for i in $(seq 200); do
        if test "$1" "$2"; then return 0; fi
        if ! kill -0 "$4" 2>/dev/null; then break; fi
        sleep 0.05
    done
    echo "demo.sh: $3 did not come up:" >&2
    cat "$5" >&2
    exit 1
}

# Both run in a session of their own: Ctrl-C in the terminal reaches carrow,
# which finishes its operation, and not them; the traps stop them.
echo "== Starting the virtual printer and the port monitor (pace: QTL_TIME_SCALE=$pace)"
setsid qtl-printer-sim --link "$tmp/printer" >"$tmp/printer.log" 2>&1 &
printer_pid=$!
wait_for -e "$tmp/printer" "the virtual printer" "$printer_pid" "$tmp/printer.log"
setsid qtl-monitor >"$tmp/monitor.log" 2>&1 &
monitor_pid=$!
wait_for -S "$QTL_RUNTIME_DIR/tvqtllm" "the port monitor" "$monitor_pid" "$tmp/monitor.log"

echo
echo "== carrow printers add: the virtual printer on a serial port"
carrow printers add "Talvik QTL7300" --port COM1: --device "$tmp/printer" --default
carrow printers

started=$SECONDS
failed=()
run() {  # run NAME COMMAND...
    local name=$1
    shift
    echo
    echo "== carrow $name"
    if ! "$@"; then
        failed+=("$name")
    fi
}
run "version" carrow version
run "download" carrow download "$root/examples/QTLFW200.MOD"
run "settings read" carrow settings read "$tmp/work/QTL7300.ini" --ref "$root/examples/QTL7300.ref"
if [ -s "$tmp/work/QTL7300.ini" ]; then
    echo "-- the parameters in QTL7300.ini:"
    sed -n '/^\[PRINT\]/,$p' "$tmp/work/QTL7300.ini" | tr -d '\r'
fi

echo
elapsed=$((SECONDS - started))
if [ ${#failed[@]} -eq 0 ]; then
    echo "== Done in ${elapsed} s: version, download and settings read succeeded."
    exit 0
fi
echo "== Done in ${elapsed} s; failed: ${failed[*]}" >&2
exit 1
