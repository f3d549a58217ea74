# Tab completion of quorbel-cli for bash: its commands, the common options and
# each command's own, the values of --format, --sort and --from, folders, and
# the category names and browsers, which come from the program itself
# (`quorbel-cli categories`, `quorbel-cli import --help`), so that they are
# always the ones it takes.
#
# Self-contained: it works with or without the bash-completion package, which
# loads it from share/bash-completion/completions/quorbel-cli on the first Tab.

# The names --category takes, one a line: each group/leaf name (the first
# column of `categories`), then each group's own name, which chooses the whole
# group. A name may hold single spaces; columns are set apart by two.
_quorbel_cli_categories()
{
    local program=$1 line name
    local -A groups=()
    while IFS= read -r line; do
        name=${line%%  *}
        [[ -n $name ]] || continue
        printf '%s\n' "$name"
        [[ $name == */* ]] && groups[${name%%/*}]=1
    done < <("$program" categories 2>/dev/null)
    ((${#groups[@]})) && printf '%s\n' "${!groups[@]}"
}

# The browsers --from takes, one a line, as the program's help lists them on
# the line of --from ("firefox|chromium|...").
_quorbel_cli_browsers()
{
    "$1" import --help 2>/dev/null | grep -E -- '^  --from ' | grep -oE '[a-z]+(\|[a-z]+)+' | tr '|' '\n'
}

# The program being completed, as typed (a build folder's, say), else quorbel-cli.
_quorbel_cli_program()
{
    local program=${COMP_WORDS[0]}
    [[ $program == "~/"* ]] && program=$HOME/${program#"~/"}
    type -P -- "$program" >/dev/null || program=quorbel-cli
    printf '%s\n' "$program"
}

# _quorbel_cli_offer PREFIX CURRENT WORD...: the words that begin with
# CURRENT, each after PREFIX; a word with characters the shell would take
# for its own is quoted.
_quorbel_cli_offer()
{
    local prefix=$1 current=$2 word
    shift 2
    for word; do
        [[ $word == "$current"* ]] || continue
        if [[ $word == *[[:space:]\'\"\\\$\`\!\&\;\|\<\>\(\)\{\}\*\?\[\]\#\~]* ]]; then
            printf -v word '%q' "$word"
        fi
        COMPREPLY+=("$prefix$word")
    done
}

_quorbel_cli()
{
    COMPREPLY=()
    local cur=${COMP_WORDS[COMP_CWORD]} prev= prefix=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    # --option=value: bash usually splits the word at "=" (COMP_WORDBREAKS);
    # where it does not, the value is completed after its option.
    if [[ $cur == = && $prev == -* ]]; then
        cur=
    elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    elif [[ $cur == --*=* ]]; then
        prev=${cur%%=*}
        prefix=$prev=
        cur=${cur#*=}
    fi

    local common='-C --dir --verbose --save-answers -h --help'
    local selection='-c --category --all --keep --exclude --sort'
    local notify='--notify --notify-url'
    local valued='-C --dir --save-answers -c --category --keep --exclude --sort --format --max --from --profile --notify-url --at --since --until'

    # The command: the first word that is neither an option nor an option's value.
    local command= i word skip=0
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if ((skip)); then
            skip=0
            [[ $word == = ]] && skip=1 # "--format" "=" "json"
            continue
        fi
        case $word in
            --*=*) ;;
            -*) [[ " $valued " == *" $word "* ]] && skip=1 ;;
            *)
                command=$word
                break
                ;;
        esac
    done

    case $prev in
        -C | --dir | --save-answers | --profile)
            compopt -o filenames 2>/dev/null
            local IFS=$'\n'
            COMPREPLY=($(compgen -d -- "$cur"))
            return
            ;;
        --format)
            if [[ $command == history ]]; then
                _quorbel_cli_offer "$prefix" "$cur" text json csv
            else
                _quorbel_cli_offer "$prefix" "$cur" table json tsv
            fi
            return
            ;;
        --sort)
            _quorbel_cli_offer "$prefix" "$cur" price -price start -start end -end odds -odds
            return
            ;;
        --from)
            local names
            mapfile -t names < <(_quorbel_cli_browsers "$(_quorbel_cli_program)")
            _quorbel_cli_offer "$prefix" "$cur" "${names[@]}"
            return
            ;;
        -c | --category)
            local names
            mapfile -t names < <(_quorbel_cli_categories "$(_quorbel_cli_program)")
            _quorbel_cli_offer "$prefix" "$cur" "${names[@]}"
            return
            ;;
        --keep | --exclude | --max | --notify-url | --at | --since | --until)
            return # a word, a number, a URL, a time or a date of the user's
            ;;
    esac

    if [[ -z $command && $cur != -* ]]; then
        _quorbel_cli_offer "" "$cur" check categories fetch apply import schedule history
        return
    fi
    if [[ $cur == -* ]]; then
        local options=$common
        case $command in
            '') options+=' --version' ;;
            check) options+=" $notify" ;;
            fetch) options+=" $selection --format" ;;
            apply) options+=" $selection --max --dry-run --format --ignore-history $notify" ;;
            import) options+=' --from --list --profile' ;;
            schedule) options+=" --at --show --remove $selection --max $notify" ;;
            history) options+=' --since --until --today --format' ;;
        esac
        # shellcheck disable=SC2086 # the lists above are words
        _quorbel_cli_offer "" "$cur" $options
    fi
}

complete -F _quorbel_cli quorbel-cli
