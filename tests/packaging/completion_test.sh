#!/usr/bin/env bash
# The bash completion of tavimora-cli, driven as readline drives it: the words of a
# command line in COMP_WORDS (split at blanks and at the word breaks ':' and '='), the
# function called, COMPREPLY compared. Commands and options are compared with those of
# tavimora-cli --help; site URLs and category names with the fixture catalogue's.
#
# Usage: completion_test.sh CLI COMPLETION_SCRIPT FIXTURE_CATALOGUE
set -uo pipefail
cli=$1 completion=$2 fixture=$3

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
# The fixture with one category name that holds a blank, which must come back quoted.
iconv -f CP932 -t UTF-8 "$fixture" | sed 's/ソフトウェア/ソフト ウェア/' | iconv -f UTF-8 -t CP932 >"$home/Blogs.dat"
export TAVIMORA_HOME=$home LC_ALL=C.UTF-8
bin=$(mktemp -d)
trap 'rm -rf "$home" "$bin"' EXIT
ln -s "$(realpath "$cli")" "$bin/tavimora-cli"
export PATH=$bin:$PATH

source /usr/share/bash-completion/bash_completion || exit 1
source "$completion" || exit 1

failures=0
# complete LINE: COMPREPLY for the cursor at the end of LINE, one per line, sorted.
complete() {
    local line=$1 word piece
    COMP_WORDS=()
    for word in $line; do
        # readline makes a word of each break character and of what lies between them.
        while [[ $word =~ ^([^:=]*)([:=])(.*)$ ]]; do
            [ -n "${BASH_REMATCH[1]}" ] && COMP_WORDS+=("${BASH_REMATCH[1]}")
            COMP_WORDS+=("${BASH_REMATCH[2]}")
            word=${BASH_REMATCH[3]}
        done
        [ -n "$word" ] && COMP_WORDS+=("$word")
    done
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    _tavimora_cli tavimora-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort
}

expect() {  # LINE EXPECTED (lines, any order)
    local got want
    got=$(complete "$1")
    want=$(printf '%s\n' "$2" | sed '/^$/d' | sort)
    if [ "$got" != "$want" ]; then
        printf 'FAIL: "%s"\n  expected: %s\n  got:      %s\n' "$1" "$(echo $want)" "$(echo $got)"
        failures=$((failures + 1))
    fi
}

# Commands and their options as --help lists them: a command's lines are indented by four
# spaces, and the options on them are its own.
help=$(tavimora-cli --help)
commands=$(sed -nE 's/^    ([a-z][a-z0-9-]*)\b.*/\1/p' <<<"$help" | sort -u)
[ -n "$commands" ] || { echo "tavimora-cli --help lists no commands"; exit 1; }
expect "tavimora-cli " "$commands
--help
--version"
expect "tavimora-cli ch" "$(grep '^ch' <<<"$commands")"
for command in $commands; do
    options=$(sed -nE "s/^    $command\b//p" <<<"$help" | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u)
    expect "tavimora-cli $command --" "$(printf '%s\n' $options --json --help | sort -u)"
done

urls=$(tavimora-cli list --urls)
[ "$(wc -l <<<"$urls")" -eq 3 ] || { echo "the fixture catalogue lost its sites: $urls"; exit 1; }
# Catalogued URLs after --site and as check's operands; bash has split "http:" off, so the
# part after the colon is what comes back.
expect "tavimora-cli ping --site " "$urls"
expect "tavimora-cli ping --site http://blog" "//blog1.example.jp/
//blog2.example.jp/"
expect "tavimora-cli check --workers 4 http://blog2" "//blog2.example.jp/"
expect "tavimora-cli check http://Blog3.example.jp/ " "$urls"
# Category names after --category, in either form, a blank quoted.
expect "tavimora-cli list --category " "すべてのサイト
未分類
日記
ソフト\\ ウェア"
expect "tavimora-cli add http://new.example.jp/ --category=日" "日記"
expect "tavimora-cli list --category ソフト" "ソフト\\ ウェア"
# Nothing to offer: a title or a number, list's operands, an unknown command.
expect "tavimora-cli ping http://blog1.example.jp/ --title " ""
expect "tavimora-cli check --workers " ""
expect "tavimora-cli list " ""
expect "tavimora-cli frobnicate --" ""

# Another data folder, another catalogue: nothing catalogued, nothing offered.
TAVIMORA_HOME=$(mktemp -d -p "$home") expect "tavimora-cli check " ""

if [ "$failures" -ne 0 ]; then
    echo "$failures completion cases failed"
    echo "A new command or option goes into data/completion/tavimora-cli: the command list and the"
    echo "command's line of value_options and flag_options."
    exit 1
fi
echo "completion: all cases passed"
