# bash completion for carrow, the command-line tool of the QTL7300 service tool.
# The helper functions; the build adds the completion function _carrow, written
# from carrow's command table.

# The printer names of the printer table (the registry file), one a line.
_carrow_printer_names()
{
    local file=${QTL_REGISTRY:-/etc/qtl/registry.reg}
    [[ -r $file ]] || return 0
    local text
    # The table is UTF-8, or UTF-16 with a byte-order mark as Windows writes it.
    if [[ $(head -c 2 -- "$file" | od -An -tx1 | tr -d ' \n') == fffe ]]; then
        text=$(iconv -f UTF-16 -t UTF-8 -- "$file" 2>/dev/null)
    else
        text=$(<"$file")
    fi
    local prefix='[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Print\Printers\'
    local line name
    while IFS= read -r line; do
        line=${line%$'\r'}
        # Key names compare without regard to letter case.
        if [[ ${line,,} == "${prefix,,}"*']' ]]; then
            name=${line:${#prefix}}
            name=${name%]}
            [[ $name == *'\'* ]] || printf '%s\n' "$name"
        fi
    done <<<"$text"
}

# The word as the shell will pass it: without its opening quote, and with
# the backslashes that escape a character (the blank of "Talvik\ Q") taken
# out. Nothing in it is run.
_carrow_unquote()
{
    local word=$1 plain='' i
    case $word in
    \"* | \'*)
        printf '%s' "${word:1}"
        return
        ;;
    esac
    for ((i = 0; i < ${#word}; i++)); do
        if [[ ${word:i:1} == '\' && $((i + 1)) -lt ${#word} ]]; then
            ((i++))
        fi
        plain+=${word:i:1}
    done
    printf '%s' "$plain"
}

# Completes the word from the printer names, quoted for the shell; inside an
# opening quote the name is given as it is and the shell closes the quote.
_carrow_complete_printers()
{
    local cur=$1 name typed
    typed=$(_carrow_unquote "$cur")
    local IFS=$'\n'
    for name in $(_carrow_printer_names); do
        if [[ ${name,,} == "${typed,,}"* ]]; then
            case $cur in
            \"* | \'*) COMPREPLY+=("$name") ;;
            *) COMPREPLY+=("$(printf '%q' "$name")") ;;
            esac
        fi
    done
}

# Files of the download types (any letter case) and folders.
_carrow_complete_files()
{
    local cur=$1 pattern=$2
    local IFS=$'\n'
    compopt -o filenames 2>/dev/null
    COMPREPLY+=($(compgen -d -- "$cur"))
    local file
    for file in $(compgen -f -- "$cur"); do
        [[ -f $file && ${file,,} == $pattern ]] && COMPREPLY+=("$file")
    done
}
