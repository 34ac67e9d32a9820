#!/usr/bin/env bash
# Builds the Debian package from the default build (the objects the tests
# ran against; cpack strips them) and checks it as an administrator would:
# lintian reports no error; unpacked into a temporary root, every program
# tells its version, finds its private libraries, carrow lists the packaged
# printer table and runs a version query against the virtual printer
# (starting the packaged port monitor, which ends by itself when idle),
# QTLLoader starts offscreen, the bash completion completes, systemd accepts
# the user units, and an install, a remove and an install again leave the
# user socket enabled. The release build looks for no test-only package.
# Installs the package system-wide (and purges it again when it was not
# installed before).
#
# Checks that run at the same time on one machine would collide over what the
# package installs, so each takes /tmp/qtl-package.lock and waits for the one
# before it (a caller that runs it under `flock /tmp/qtl-package.lock` holds
# the lock already).
set -euo pipefail
cd "$(dirname "$0")/.."

lock=/tmp/qtl-package.lock
held=no
for fd in /proc/$$/fd/*; do
    [ "$(readlink "$fd")" = "$lock" ] && held=yes
done
if [ "$held" = no ]; then
    exec {lock_fd}>>"$lock"
    if ! flock -n "$lock_fd"; then
        echo "=== package: waiting for the package check that holds $lock"
        flock "$lock_fd"
    fi
fi

jobs=$(nproc)
echo "=== package: the release build's needs, then the package from the default build"
# The release build looks for no test framework, benchmark library, device
# mock or interpreter that only the tests need (`install-deps.sh --build`
# installs none of them), on a fresh configure of its own.
probe=$(mktemp -d /tmp/qtl-release-probe-XXXXXX)
cmake --preset release -B "$probe" >/dev/null
for variable in GTest_DIR benchmark_DIR UMOCKDEV_FOUND Python3_EXECUTABLE; do
    value=$(sed -n "s/^$variable:[A-Z]*=//p" "$probe/CMakeCache.txt")
    case $value in
    "" | *NOTFOUND | 0 | FALSE) ;;
    *)
        echo "package check failed: the release build looks for $variable ($value), a test-only need" >&2
        exit 1
        ;;
    esac
done
rm -rf "$probe"
# The package is made from the default build's objects (cpack strips them):
# when the tests ran, nothing is compiled again.
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
cpack --preset default >/dev/null
deb=$(readlink -f "$(ls -t build/default/qtl-service-tool_*.deb | head -n1)")
echo "built $deb"

echo "=== package: lintian"
# Errors fail the step; warnings are shown.
lintian --fail-on error --allow-root --tag-display-limit 0 "$deb"

root=$(mktemp -d /tmp/qtl-package-XXXXXX)
sim_pid=""
cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null
    # An auto-started monitor ends by itself when idle (6 s at this time
    # scale): wait for it before its folders go.
    for _ in $(seq 150); do [ -e "$root/run/tvqtllm" ] || break; sleep 0.1; done
    rm -rf "$root"
}
trap cleanup EXIT
dpkg-deb -x "$deb" "$root/fs"
fs=$root/fs
lib=$(dirname "$(find "$fs/usr/lib" -name libcarrow.so -print -quit)")
version=$(sed -n 's/^#define QTL_VERSION_TEXT "\(.*\)"$/\1/p' build/default/platform/generated/qtl/version.h)
fail() { echo "package check failed: $*" >&2; exit 1; }

echo "=== package: layout and run paths"
for file in usr/bin/carrow usr/bin/QTLLoader usr/bin/qtl-printer-sim usr/libexec/qtl/qtl-monitor \
    etc/qtl/registry.reg usr/include/qtl/prt_api.h usr/include/qtl/carrow_api.h \
    usr/lib/systemd/user/qtl-monitor.socket usr/lib/systemd/user/qtl-monitor.service \
    usr/lib/udev/rules.d/70-qtl.rules usr/share/bash-completion/completions/carrow \
    usr/share/applications/qtlloader.desktop usr/share/man/man1/carrow.1.gz \
    usr/share/man/man8/qtl-monitor.8.gz usr/share/doc/qtl-service-tool/examples/QTLFW200.MOD; do
    [ -e "$fs/$file" ] || fail "$file is missing"
done
[ -e "$lib/libnorvik.so" ] || fail "libnorvik.so is missing beside libcarrow.so"
# Where ldd finds `library` for `program`, as a canonical path.
found_at() {
    local path
    path=$(ldd "$1" | awk -v name="$2" '$1 == name { print $3 }')
    [ -n "$path" ] && readlink -f "$path"
}
for pair in "QTLLoader:libcarrow.so" "QTLLoader:libnorvik.so" "libcarrow:libnorvik.so"; do
    program=${pair%%:*}
    library=${pair#*:}
    case $program in
    QTLLoader) path=$fs/usr/bin/QTLLoader ;;
    libcarrow) path=$lib/libcarrow.so ;;
    esac
    ! ldd "$path" | grep -q "not found" || fail "ldd $path: $(ldd "$path")"
    [ "$(found_at "$path" "$library")" = "$(readlink -f "$lib/$library")" ] ||
        fail "$program does not find the private $library: $(ldd "$path")"
done
for program in "$fs/usr/bin/carrow" "$fs/usr/bin/qtl-printer-sim" "$fs/usr/libexec/qtl/qtl-monitor"; do
    ! ldd "$program" | grep -q "not found" || fail "ldd $program: $(ldd "$program")"
done

echo "=== package: versions"
expect_version() {
    local out
    out=$("$@") || fail "$* ended with $?"
    [[ $out == *"$version"* ]] || fail "$* printed '$out', not the version $version"
    echo "$out"
}
expect_version "$fs/usr/libexec/qtl/qtl-monitor" --version
expect_version "$fs/usr/bin/qtl-printer-sim" --version
expect_version "$fs/usr/bin/QTLLoader" --version
if "$fs/usr/bin/carrow" --help | grep -q -- '--version'; then
    expect_version "$fs/usr/bin/carrow" --version
else
    echo "(carrow --version is not part of this carrow yet)"
fi

echo "=== package: carrow against the packaged printer table and the virtual printer"
mkdir -m 700 "$root/run" "$root/work"
export QTL_REGISTRY=$fs/etc/qtl/registry.reg QTL_RUNTIME_DIR=$root/run QTL_TIME_SCALE=0.02
export QTL_EVENTLOG=$root/events.log XDG_STATE_HOME=$root/state
unset QTL_MONITOR QTL_DEBUG_OUTPUT
cd "$root/work"
"$fs/usr/bin/carrow" printers list
"$fs/usr/bin/qtl-printer-sim" --link "$root/printer" &
sim_pid=$!
for _ in $(seq 100); do [ -L "$root/printer" ] && break; sleep 0.1; done
printf '\n[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Talvik QTL7300]\n"Port"="COM1:"\n"Device"="%s"\n"Model"="QTL7300"\n' \
    "$root/printer" >>"$QTL_REGISTRY"
"$fs/usr/bin/carrow" printers list | grep -q "Talvik QTL7300" || fail "carrow printers list does not list the printer"
# Loads the private libcarrow.so and starts the monitor from libexec/qtl.
"$fs/usr/bin/carrow" version --printer "Talvik QTL7300"
[ -s Carrow.log ] || fail "no Carrow.log in the current folder"
echo "waiting for the auto-started monitor to end when idle"
for _ in $(seq 300); do [ -e "$root/run/tvqtllm" ] || break; sleep 0.1; done
[ ! -e "$root/run/tvqtllm" ] || fail "the auto-started monitor did not end when idle"
kill "$sim_pid"
sim_pid=""

echo "=== package: QTLLoader offscreen"
status=0
QT_QPA_PLATFORM=offscreen timeout 2 "$fs/usr/bin/QTLLoader" >"$root/qtlloader.out" 2>&1 || status=$?
[ "$status" -eq 124 ] || fail "QTLLoader ended with $status: $(cat "$root/qtlloader.out")"

echo "=== package: bash completion"
completions=$(bash -c '
    source "$1"
    complete_words() { COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMPREPLY=(); _carrow; printf "%s\n" "${COMPREPLY[@]}"; }
    complete_words carrow pr
    complete_words carrow version --printer Tal' _ "$fs/usr/share/bash-completion/completions/carrow")
grep -qx printers <<<"$completions" || fail "completion of 'carrow pr': $completions"
grep -qx 'Talvik\\ QTL7300' <<<"$completions" || fail "completion of the printer name: $completions"

echo "=== package: install, remove, install again"
# The user socket is enabled for every user by the install, masked by a
# remove and enabled again by the next install.
wants=/etc/systemd/user/sockets.target.wants/qtl-monitor.socket
mask=/etc/systemd/user/qtl-monitor.socket
was_installed=0
dpkg-query -W -f='${Status}' qtl-service-tool 2>/dev/null | grep -q "install ok installed" && was_installed=1
apt_run() { flock /tmp/qtl-apt.lock env DEBIAN_FRONTEND=noninteractive "$@" >"$root/apt.out" 2>&1 ||
    fail "$*: $(tail -5 "$root/apt.out")"; }
apt_run apt-get install -y --no-install-recommends "$deb"
[ -L "$wants" ] || fail "after the install the user socket is not enabled ($wants is missing)"
apt_run apt-get remove -y qtl-service-tool
[ "$(readlink "$mask")" = /dev/null ] || fail "after the remove the user socket is not masked"
apt_run apt-get install -y --no-install-recommends "$deb"
[ ! -e "$mask" ] || fail "after the install again the user socket is still masked ($mask)"
[ -L "$wants" ] || fail "after the install again the user socket is not enabled ($wants is missing)"
if [ "$was_installed" = 0 ]; then
    apt_run apt-get purge -y qtl-service-tool
    [ ! -e "$mask" ] && [ ! -e "$wants" ] || fail "after the purge the user socket's links stay"
fi
echo "the socket is enabled after install, masked after remove, enabled after install again"

if command -v systemd-analyze >/dev/null; then
    echo "=== package: systemd units"
    units=$root/units
    mkdir "$units"
    cp "$fs"/usr/lib/systemd/user/qtl-monitor.* "$units/"
    sed -i "s|^ExecStart=/usr|ExecStart=$fs/usr|" "$units/qtl-monitor.service"
    XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$root/run} systemd-analyze verify --user --man=no \
        "$units/qtl-monitor.socket" "$units/qtl-monitor.service"
fi
echo "=== package: all checks passed"
