#!/usr/bin/env bash
# The manual pages as installed (doc/*.1.gz of the build): man renders both
# without a warning, and quorbel-cli(1) documents, each as an entry of its
# own, every command, option and exit status that the program's help names,
# and no option the program does not have; quorbel(1) documents the
# launcher's environment variables and exit statuses, quorbel-cli(1) every
# variable the program's core reads.
#
# Usage: tst_manpages.sh BUILD_DIR SOURCE_DIR
set -uo pipefail

build=$1 source=$2
PROGRAM=$build/quorbel-cli
# shellcheck source=helptext.sh
source "$(dirname "$0")/helptext.sh"
export LC_ALL=C.UTF-8 MANWIDTH=200

failures=0
ok() { echo "ok - $*"; }
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
command -v man >/dev/null || { echo "FAIL: man is missing (man-db)" >&2; exit 1; }

# entries PAGE SECTION...: the heads of the page's entries in those sections,
# one a line: a line at the margin of entries (7 columns) followed by its
# text, indented further.
entries() {
    local page=$1
    shift
    man -l "$page" 2>/dev/null | awk -v sections="$(printf '%s\n' "$@")" '
        BEGIN { n = split(sections, wanted, "\n"); for (i = 1; i <= n; i++) want[wanted[i]] = 1 }
        /^[A-Z]/ { inside = ($0 in want); previous = ""; next }
        inside && previous != "" && /^           / { print substr(previous, 8) }
        { previous = ($0 ~ /^       [^ ]/) ? $0 : "" }'
}

# in_list WORD LIST: whether WORD is a line of LIST.
in_list() { grep -qxF -- "$1" <<<"$2"; }

for page in quorbel quorbel-cli; do
    file=$build/doc/$page.1.gz
    if [[ ! -f $file ]]; then
        fail "$page(1): $file is missing"
        continue
    fi
    # What lintian runs on every manual page of a package.
    warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$file" 2>&1 >/dev/null)
    status=$?
    if ((status == 0)) && [[ -z $warnings ]]; then
        ok "$page(1): man renders it without a warning"
    else
        fail "$page(1): man says (exit $status): $warnings"
    fi
    # Names are copied from the page: none may be split across lines, by
    # hyphenation ("--cat‐" / "egory") or at a hyphen ("--proxy-" / "server"),
    # at any terminal width.
    split=()
    for width in 40 47 53 60 67 72 80 93 100 120; do
        while IFS= read -r line; do split+=("at $width columns: $line"); done < <(
            MANWIDTH=$width man -l "$file" 2>/dev/null | grep -E -- '[^ ]-$|‐$')
    done
    ((${#split[@]} == 0)) && ok "$page(1): no word, option or path split across lines" ||
        fail "$page(1): split across lines ${split[*]:0:3}"
    check_name=$(man -l "$file" 2>/dev/null | sed -n '/^NAME$/{n;p}')
    [[ $check_name == *"$page - "* ]] && ok "$page(1): NAME names it" || fail "$page(1): NAME is \"$check_name\""
done

cli=$build/doc/quorbel-cli.1.gz
if [[ -f $cli ]]; then
    # Commands, options and exit statuses of the help, each an entry of the page.
    commands=$(entries "$cli" COMMANDS | awk '{ print $1 }')
    option_entries=$(entries "$cli" 'COMMON OPTIONS' 'SELECTION OPTIONS' 'FETCH AND APPLY OPTIONS' 'NOTIFY OPTIONS' \
        'SCHEDULE OPTIONS' 'HISTORY OPTIONS' 'IMPORT OPTIONS')
    documented=$(grep -oE -- '(^|, )--?[A-Za-z][A-Za-z0-9-]*' <<<"$option_entries" | sed 's/^, //' | sort -u)
    statuses=$(entries "$cli" 'EXIT STATUS')

    missing=()
    for command in $(help_commands); do in_list "$command" "$commands" || missing+=("$command"); done
    ((${#missing[@]} == 0)) && ok "every command of the help has its entry: $(help_commands | tr '\n' ' ')" ||
        fail "commands without an entry in quorbel-cli(1): ${missing[*]}"

    all_options=$(help_all_options)
    missing=()
    for option in $all_options; do in_list "$option" "$documented" || missing+=("$option"); done
    ((${#missing[@]} == 0)) && ok "every option of every help has its entry ($(wc -l <<<"$all_options") names)" ||
        fail "options without an entry in quorbel-cli(1): ${missing[*]}"

    unknown=()
    for option in $documented; do in_list "$option" "$all_options" || unknown+=("$option"); done
    ((${#unknown[@]} == 0)) && ok "no entry for an option the program does not have" ||
        fail "quorbel-cli(1) documents options no help names: ${unknown[*]}"

    missing=()
    for code in $(help_exit_codes); do in_list "$code" "$statuses" || missing+=("$code"); done
    [[ -n $(help_exit_codes) && ${#missing[@]} -eq 0 ]] && ok "every exit status of the help has its entry" ||
        fail "exit statuses without an entry in quorbel-cli(1): ${missing[*]}"

    # The environment the program's core reads (the window's own folders left out).
    variables=$(
        grep -rhoE 'qEnvironmentVariable(IsSet|IsEmpty)?\("[A-Za-z_]+"\)' --exclude-dir=window "$source/src" |
            grep -oE '"[A-Za-z_]+"'
        grep -hE 'const char \*const k[A-Za-z]*ProxyVariables\[\]' "$source/src/net/proxy.cpp" | grep -oE '"[A-Za-z_]+"'
    )
    variables=$(tr -d '"' <<<"$variables" | sort -u)
    named=$(entries "$cli" ENVIRONMENT | grep -oE '[A-Za-z_]+' | sort -u)
    missing=()
    for variable in $variables; do in_list "$variable" "$named" || missing+=("$variable"); done
    [[ $(wc -w <<<"$variables") -ge 6 && ${#missing[@]} -eq 0 ]] &&
        ok "every environment variable the core reads has an entry: $(tr '\n' ' ' <<<"$variables")" ||
        fail "environment variables without an entry in quorbel-cli(1): ${missing[*]} (read: $(tr '\n' ' ' <<<"$variables"))"
fi

window=$build/doc/quorbel.1.gz
if [[ -f $window ]]; then
    # The launcher's variables and exit statuses, as the script itself has them.
    launcher=$source/packaging/quorbel.sh.in
    variables=$(grep -oE '\$\{?[A-Z][A-Z0-9_]+' "$launcher" | tr -d '${' | sort -u)
    named=$(entries "$window" ENVIRONMENT | grep -oE '[A-Za-z_]+' | sort -u)
    missing=()
    for variable in $variables; do in_list "$variable" "$named" || missing+=("$variable"); done
    [[ -n $variables && ${#missing[@]} -eq 0 ]] &&
        ok "quorbel(1): the launcher's variables have entries: $(tr '\n' ' ' <<<"$variables")" ||
        fail "quorbel(1): launcher variables without an entry: ${missing[*]}"
    codes=$(grep -oE '\bexit [0-9]+' "$launcher" | awk '{ print $2 }' | sort -u)
    statuses=$(entries "$window" 'EXIT STATUS')
    missing=()
    for code in $codes; do in_list "$code" "$statuses" || missing+=("$code"); done
    [[ -n $codes && ${#missing[@]} -eq 0 ]] && ok "quorbel(1): the launcher's exit statuses have entries: $(tr '\n' ' ' <<<"$codes")" ||
        fail "quorbel(1): launcher exit statuses without an entry: ${missing[*]}"
fi

if ((failures)); then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "all checks passed"
