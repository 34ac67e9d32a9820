#!/usr/bin/env bash
# The bash completion of carrow against a printer table of its own: printer
# names hold a blank, typed with a backslash or inside a quote.
set -euo pipefail
completion=$1
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
export QTL_REGISTRY=$folder/registry.reg
printf '%s\r\n' 'Windows Registry Editor Version 5.00' '' \
    '[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Print\Printers\Talvik QTL7300]' \
    '"Port"="COM1:"' '' \
    '[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Print\Printers\Talvik QTL7300 Line 2]' \
    '"Port"="COM2:"' '' \
    '[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Print\Printers\Other Maker]' \
    '"Port"="COM3:"' >"$QTL_REGISTRY"

# The completions of the words given, one a line, sorted.
complete_words() {
    bash -c '
        source "$1"
        shift
        COMP_WORDS=("$@")
        COMP_CWORD=$(($# - 1))
        COMPREPLY=()
        _carrow
        printf "%s\n" "${COMPREPLY[@]}" | sort' _ "$completion" "$@"
}

failures=0
expect() {
    local expected=$1
    shift
    local got
    got=$(complete_words "$@")
    if [ "$got" != "$expected" ]; then
        printf 'completion of [%s]:\n  expected: %q\n  got:      %q\n' "$*" "$expected" "$got" >&2
        failures=$((failures + 1))
    fi
}

two=$'Talvik\\ QTL7300\nTalvik\\ QTL7300\\ Line\\ 2'
expect "$two" carrow version --printer Tal
expect "$two" carrow version --printer 'Talvik\ Q'
expect 'Talvik\ QTL7300\ Line\ 2' carrow version --printer 'Talvik\ QTL7300\ L'
expect $'Talvik QTL7300\nTalvik QTL7300 Line 2' carrow version --printer '"Talvik Q'
expect 'Talvik QTL7300 Line 2' carrow printers remove "'talvik qtl7300 l"
expect '' carrow version --printer 'Talvik\ X'
expect 'printers' carrow pr
exit $((failures > 0))
