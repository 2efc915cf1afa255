#!/usr/bin/env bash
# Runs tandemvale-cli's bash completion on typed command lines and checks
# what it offers: options for a word that begins with "-", the two format
# versions after --format, and file names (blanks and leading dashes kept
# whole) for FILE, -o, --password-file and --new-password-file.
#
# Usage: check-completion.sh COMPLETION_SCRIPT
set -uo pipefail
script=$(realpath "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
touch report.pdf "notes with blanks.txt" -- -dashed.aes
mkdir folder

# Prints what the completion offers for the words of a command line whose
# last word is the one being completed, sorted, one per line.
offered()
{
    bash --norc --noprofile -c '
        source "$1"; shift
        COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
        _tandemvale_cli 2>/dev/null
        printf "%s\n" "${COMPREPLY[@]}" | sort' _ "$script" "$@"
}

failures=0
expect()
{
    local wanted=$1
    shift
    local got
    got=$(offered "$@")
    if [[ $got != "$wanted" ]]; then
        printf 'FAIL: %s\n  wanted: %s\n  got:    %s\n' "$*" "${wanted//$'\n'/ | }" "${got//$'\n'/ | }"
        failures=$((failures + 1))
    fi
}

# wanted (one per line)                              command line being typed
expect '--password-file'                              tandemvale-cli -e --pass
expect $'--force\n--format'                           tandemvale-cli -e --fo
expect $'--info\n--iterations'                        tandemvale-cli --i
expect $'2\n3'                                        tandemvale-cli -e --format ''
expect ''                                             tandemvale-cli -e --format 3 --iterations ''
expect 'report.pdf'                                   tandemvale-cli -e rep
expect 'report.pdf'                                   tandemvale-cli -e -o rep
expect 'notes with blanks.txt'                        tandemvale-cli -d --password-file no
expect 'notes with blanks.txt'                        tandemvale-cli -d no
expect 'folder'                                       tandemvale-cli -d -o fo
expect '-dashed.aes'                                  tandemvale-cli -d -- -da
expect '-dashed.aes'                                  tandemvale-cli -e -o -da
expect '-dashed.aes'                                  tandemvale-cli -e --password-file -da
expect '--salvage'                                    tandemvale-cli -d --sa
expect $'--recursive\n--rekey'                       tandemvale-cli --re
expect '--update'                                     tandemvale-cli -e -r --up
expect '--new-password-file'                          tandemvale-cli --rekey --ne
expect 'notes with blanks.txt'                        tandemvale-cli --rekey --new-password-file no
expect $'-dashed.aes\nfolder\nnotes with blanks.txt\nreport.pdf' tandemvale-cli -t ''

# Every option the completion offers for a bare "-".
all=$(offered tandemvale-cli -)
for option in -e -d -t --info --rekey --salvage -o --password-file --new-password-file --force --format \
    --iterations -h --help --version --; do
    if ! grep -qx -- "$option" <<<"$all"; then
        echo "FAIL: '$option' is not offered after '-'"
        failures=$((failures + 1))
    fi
done

exit $((failures > 0))
