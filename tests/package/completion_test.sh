#!/usr/bin/env bash
# The bash completion of zconfig-cli, driven as bash drives it on a Tab.
#   completion_test.sh COMPLETION_FILE ZCONFIG_CLI
set -uo pipefail

completion=$1
cli=$2
# shellcheck disable=SC1091
source /usr/share/bash-completion/bash_completion || { echo "bash-completion is not installed" >&2; exit 1; }
# shellcheck disable=SC1090
source "$completion"

failures=0
# complete LINE: fills COMPREPLY for the cursor at the end of LINE.
complete_line() {
    COMP_LINE=$1
    COMP_POINT=${#COMP_LINE}
    local -a blank_words
    read -r -a blank_words <<<"$COMP_LINE"
    # As bash splits the line: a colon or an equals sign is a word of its own.
    COMP_WORDS=()
    local w
    for w in "${blank_words[@]}"; do
        while [[ $w =~ ^([^:=]*)([:=])(.*)$ ]]; do
            [ -n "${BASH_REMATCH[1]}" ] && COMP_WORDS+=("${BASH_REMATCH[1]}")
            COMP_WORDS+=("${BASH_REMATCH[2]}")
            w=${BASH_REMATCH[3]}
        done
        [ -n "$w" ] && COMP_WORDS+=("$w")
    done
    if [[ $COMP_LINE == *" " ]]; then
        COMP_WORDS+=("")
    fi
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _zconfig_cli "$cli" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
}

# expect LINE WORDS...: the completion offers exactly WORDS, in any order.
expect() {
    local line=$1
    shift
    complete_line "$line"
    local got want
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort)
    want=$(printf '%s\n' "$@" | sed '/^$/d' | sort)
    if [ "$got" != "$want" ]; then
        echo "FAIL: '$line' offered [$(echo $got)], expected [$(echo $want)]"
        failures=$((failures + 1))
    fi
}

# expect_has LINE WORD: WORD is among the offers.
expect_has() {
    complete_line "$1"
    if ! printf '%s\n' "${COMPREPLY[@]}" | grep -qxF -- "$2"; then
        echo "FAIL: '$1' did not offer $2 (offered: ${COMPREPLY[*]})"
        failures=$((failures + 1))
    fi
}

expect "$cli " search read set apply batch upgrade serial --help --version
expect "$cli se" search set serial
expect "$cli search --" --wait --json --help
expect "$cli read 00:1A:2B:3C:4D:5E --" --json --wait --user --password-file --password --help
expect "$cli set 00:1A:2B:3C:4D:5E --d" --dry-run
expect "$cli set 00:1A:2B:3C:4D:5E Static" StaticIP=
expect "$cli set --user admin 00:1A:2B:3C:4D:5E Reg" RegType= RegData= RegHex= RegConnTo= RegDataWith=
expect "$cli upgrade --" --ip --mac --local --loader-wait --block-wait --batch --help
expect "$cli a" apply
expect "$cli apply 00:1A:2B:3C:4D:5E --" --only --except --dry-run --json --wait --user --password-file --password --help
expect "$cli batch --" --parallel --verify --dry-run --json --wait --user --password-file --password --help
# --only and --except take a comma-separated list of the keys a LAN write takes.
expect "$cli apply --only Static" StaticIP
expect "$cli apply 00:1A:2B:3C:4D:5E p.json --except ModName,Reg" ModName,RegType ModName,RegData \
    ModName,RegHex ModName,RegConnTo ModName,RegDataWith
expect "$cli apply --only DeI"
# Files: the profile after the MAC, the plan, and the list of upgrade --batch.
files=$(mktemp -d)
trap 'rm -rf "$files"' EXIT
touch "$files/site.json" "$files/plan.csv" "$files/notes.txt"
expect "$cli apply 00:1A:2B:3C:4D:5E $files/" "$files/site.json"
expect "$cli batch --parallel 4 $files/" "$files/plan.csv"
expect "$cli upgrade --batch $files/" "$files/plan.csv"
expect "$cli batch --parallel "
expect "$cli serial " read set list --help
expect "$cli serial read --model " z1 z2 z3
expect "$cli serial read --baud 11" 115200
expect "$cli serial set ttyS0 --" --baud --model --verbose
expect "$cli serial read ttyS0 --" --baud --model --verbose --json
expect_has "$cli serial set ttyS0 ModuleI" ModuleIP=
# The port slot offers what the program itself lists, after options too.
ports=$("$cli" serial list)
# shellcheck disable=SC2086
expect "$cli serial read " $ports
# shellcheck disable=SC2086
expect "$cli serial set --baud 9600 " $ports
# No keys while the MAC or the port is still to come.
expect "$cli set Static"
# Values of options that take free text are left to the user.
expect "$cli read 00:1A:2B:3C:4D:5E --user "

if [ "$failures" -ne 0 ]; then
    echo "$failures completion case(s) failed"
    exit 1
fi
echo "completion test passed"
