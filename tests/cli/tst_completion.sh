#!/usr/bin/env bash
# Tab completion of quorbel-cli in bash, as bash-completion loads it from an
# installation: a table of command lines and what Tab must offer for each
# (commands, options, option values, category names from the built program);
# then that every command, option and value the help names is offered, and
# nothing it does not name. fish completes a table of the same lines from its
# installed file; the zsh file is checked for syntax.
#
# Usage: tst_completion.sh BUILD_DIR SOURCE_DIR
set -uo pipefail

build=$1 source=$2
PROGRAM=$build/quorbel-cli
# shellcheck source=helptext.sh
source "$(dirname "$0")/helptext.sh"
export LC_ALL=C.UTF-8

failures=0
ok() { echo "ok - $*"; }
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
die() {
    echo "FAIL: $*" >&2
    exit 1
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tst_completion.XXXXXX") || die "no scratch folder"
trap 'rm -rf "$scratch"' EXIT

# --- Installed where bash-completion looks ----------------------------------
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 || {
    cat "$scratch/install.log" >&2
    die "cmake --install failed"
}
for file in share/bash-completion/completions/quorbel-cli share/zsh/vendor-completions/_quorbel-cli \
    share/fish/vendor_completions.d/quorbel-cli.fish; do
    [[ -f $prefix/$file ]] || fail "not installed: $file"
done
loader=/usr/share/bash-completion/bash_completion
[[ -f $loader ]] || die "$loader is missing (bash-completion; scripts/setup.sh installs it)"

# A bash of its own, not interactive: bash-completion's loader finds the
# completion in the installation's share folder on first use, as on Tab. The
# installed program is first on PATH, as after an install.
export PATH=$prefix/bin:$PATH XDG_DATA_DIRS=$prefix/share BASH_COMPLETION_USER_DIR=$scratch/none
# shellcheck source=/dev/null
source "$loader" || die "could not load $loader"
__load_completion quorbel-cli || fail "bash-completion did not find a completion for quorbel-cli"
function=$(complete -p quorbel-cli 2>/dev/null | sed -n 's/.* -F \([^ ]*\) .*/\1/p')
[[ -n $function ]] && ok "bash-completion loads it: $(complete -p quorbel-cli)" || die "no completion function for quorbel-cli"

# offered WORD...: what Tab offers for a line of these words, the last being
# the one under the cursor (bash splits "--format=j" into "--format" "=" "j"),
# sorted, one a line.
offered() {
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    "$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    ((${#COMPREPLY[@]})) && printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort
}
# expect "WORDS" WANTED...: Tab on the line WORDS (a shell word list, the last
# being completed) offers exactly WANTED.
expect() {
    local line=$1
    shift
    local -a words
    eval "words=($line)"
    local got wanted
    got=$(offered "${words[@]}")
    wanted=$( ((${#@})) && printf '%s\n' "$@" | LC_ALL=C sort)
    if [[ $got == "$wanted" ]]; then
        ok "[$line] offers: $(tr '\n' ' ' <<<"$got")"
    else
        fail "[$line] offers \"$(tr '\n' ' ' <<<"$got")\", not \"$(tr '\n' ' ' <<<"$wanted")\""
    fi
}

# The category names, as an independent reader takes them from the program:
# the first column, and each group's name once.
names=$(quorbel-cli categories | awk '{ print $1 }')
[[ $(wc -l <<<"$names") -gt 50 ]] || die "quorbel-cli categories lists only: $names"
beauty=$(grep '^美容护肤/' <<<"$names")
groups=$(awk -F/ '{ print $1 }' <<<"$names" | sort -u)
mkdir -p "$scratch/dirs/alpha" "$scratch/dirs/almond" "$scratch/dirs/beta"
touch "$scratch/dirs/also-a-file"

# --- A table of lines and what Tab offers -----------------------------------
expect "quorbel-cli ''" check categories fetch apply import schedule history
expect "quorbel-cli s" schedule
expect "quorbel-cli hi" history
expect "quorbel-cli fe" fetch
expect "quorbel-cli c" check categories
expect "quorbel-cli -C $scratch/dirs fe" fetch
expect "quorbel-cli --dir = $scratch/dirs --verbose a" apply
expect "quorbel-cli --save-answers $scratch/dirs/al" "$scratch/dirs/almond" "$scratch/dirs/alpha"
expect "quorbel-cli --ver" --verbose --version
expect "quorbel-cli fetch --ver" --verbose
expect "quorbel-cli fetch --f" --format
expect "quorbel-cli check --f"
expect "quorbel-cli import --d" --dir
expect "quorbel-cli apply --d" --dir --dry-run
expect "quorbel-cli fetch --format ''" table json tsv
expect "quorbel-cli fetch --format = j" json
expect "quorbel-cli fetch --format=j" --format=json
expect "quorbel-cli apply --sort -" -price -start -end -odds
expect "quorbel-cli apply --sort e" end
expect "quorbel-cli import --from ch" chromium chrome
expect "quorbel-cli import --profile $scratch/dirs/b" "$scratch/dirs/beta"
expect "quorbel-cli fetch --keep ''"
expect "quorbel-cli fetch -c 美容护肤/眼" 美容护肤/眼霜 美容护肤/眼部护理
# shellcheck disable=SC2086 # one name a word
expect "quorbel-cli apply --all --category 美容" 美容护肤 $beauty
expect "quorbel-cli fetch --category = 母婴用品/童装" 母婴用品/童装 母婴用品/童装童鞋
expect "quorbel-cli fetch -c 没有这个"
expect "quorbel-cli apply --not" --notify --notify-url
expect "quorbel-cli check --notify-url ''"
expect "quorbel-cli schedule --at ''"
expect "quorbel-cli schedule --at 10:00 --category 美容护肤/眼" 美容护肤/眼霜 美容护肤/眼部护理
expect "quorbel-cli schedule --s" --save-answers --show --sort
expect "quorbel-cli apply --ig" --ignore-history
expect "quorbel-cli history --format ''" text json csv
expect "quorbel-cli history --t" --today
expect "quorbel-cli history --since ''"
# Through the program as typed, from any folder.
expect "$build/quorbel-cli fetch -c 手机数码/智能" 手机数码/智能手表

# --- Nothing the help names is left out, nothing else offered ----------------
# shellcheck disable=SC2046
expect "quorbel-cli ''" $(help_commands)
# shellcheck disable=SC2046
expect "quorbel-cli -" $(help_options)
for command in $(help_commands); do
    # shellcheck disable=SC2046
    expect "quorbel-cli $command -" $(help_options "$command")
done
# The values: --format's words before their "（", --sort's and --from's lists.
# shellcheck disable=SC2046
expect "quorbel-cli fetch --format ''" $(help_option_line --format fetch | grep -oE '[a-z]+（' | tr -d '（')
# shellcheck disable=SC2046
expect "quorbel-cli history --format ''" $(help_option_line --format history | grep -oE '[a-z]+（' | tr -d '（')
# shellcheck disable=SC2046
expect "quorbel-cli apply --sort ''" $(help_option_line --sort apply | grep -oE '[-a-z]+(\|[-a-z]+)+' | tr '|' ' ')
# shellcheck disable=SC2046
expect "quorbel-cli import --from ''" $(help_option_line --from import | grep -oE '[a-z]+(\|[a-z]+)+' | tr '|' ' ')
all_names=$(printf '%s\n' $names $groups)
# shellcheck disable=SC2086
expect "quorbel-cli fetch --category ''" $all_names

# --- The other shells' files ------------------------------------------------
# scripts/setup.sh installs both shells.
command -v zsh >/dev/null || die "zsh is missing (scripts/setup.sh installs it)"
command -v fish >/dev/null || die "fish is missing (scripts/setup.sh installs it)"
zsh -n "$prefix/share/zsh/vendor-completions/_quorbel-cli" && ok "zsh -n _quorbel-cli" || fail "zsh -n _quorbel-cli"
# fish completes a line itself (complete -C), from the installed file as fish
# finds it in XDG_DATA_DIRS: the same lines as in bash offer the same.
fish_expect() {
    local line=$1
    shift
    local got wanted
    got=$(HOME=$scratch/home XDG_CONFIG_HOME=$scratch/home fish -c "complete -C '$line'" | cut -f1 | LC_ALL=C sort)
    wanted=$( ((${#@})) && printf '%s\n' "$@" | LC_ALL=C sort)
    if [[ $got == "$wanted" ]]; then
        ok "fish [$line] offers: $(tr '\n' ' ' <<<"$got")"
    else
        fail "fish [$line] offers \"$(tr '\n' ' ' <<<"$got")\", not \"$(tr '\n' ' ' <<<"$wanted")\""
    fi
}
fish_expect "quorbel-cli fe" fetch
fish_expect "quorbel-cli c" check categories
fish_expect "quorbel-cli apply --d" --dir --dry-run
fish_expect "quorbel-cli fetch --format " json table tsv
fish_expect "quorbel-cli apply --sort e" end
fish_expect "quorbel-cli import --from ch" chromium chrome
fish_expect "quorbel-cli fetch -c 美容护肤/眼" 美容护肤/眼霜 美容护肤/眼部护理
fish_expect "quorbel-cli fetch -c 没有这个"
fish_expect "quorbel-cli s" schedule
fish_expect "quorbel-cli schedule --r" --remove
fish_expect "quorbel-cli check --n" --notify --notify-url
fish_expect "quorbel-cli schedule --at 10:00 -c 美容护肤/眼" 美容护肤/眼霜 美容护肤/眼部护理
fish_expect "quorbel-cli h" history
fish_expect "quorbel-cli history --format " csv json text
fish_expect "quorbel-cli apply --i" --ignore-history

if ((failures)); then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "all checks passed"
