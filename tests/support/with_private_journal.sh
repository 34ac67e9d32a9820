#!/usr/bin/env bash
# Runs a command beside a systemd-journald of its own: in a mount namespace
# of its own, with tmpfs over /run/systemd and /run/log, so that the
# command's journal entries land in a journal that only it sees (the folder
# is in QTL_TEST_JOURNAL_DIR) and never in the machine's. Root only; exits
# 77 (skipped) where that cannot be done.
set -euo pipefail
if [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null || [ ! -x /lib/systemd/systemd-journald ]; then
    echo "skipped: a private journal needs root, unshare and systemd-journald" >&2
    exit 77
fi
if [ -z "${QTL_IN_PRIVATE_JOURNAL:-}" ]; then
    QTL_IN_PRIVATE_JOURNAL=1 exec unshare --mount --propagation private "$0" "$@"
fi
mkdir -p /run/systemd /run/log
mount -t tmpfs qtl-journal /run/systemd
mount -t tmpfs qtl-journal /run/log
mkdir -p /run/systemd/journal
/lib/systemd/systemd-journald &
journald=$!
trap 'kill "$journald" 2>/dev/null; wait "$journald" 2>/dev/null || true' EXIT
# journald makes its socket within a moment; give up after 10 s.
for _ in $(seq 100); do
    [ -S /run/systemd/journal/socket ] && break
    sleep 0.1
done
[ -S /run/systemd/journal/socket ] || { echo "systemd-journald did not start" >&2; exit 1; }
export QTL_TEST_JOURNAL_DIR=/run/log/journal
"$@"
