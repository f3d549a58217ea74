# Tab completion of quorbel-cli for fish: its commands, the common options and
# each command's own, the values of --format, --sort and --from, folders, and
# the category names and browsers, which come from the program itself
# (`quorbel-cli categories`, `quorbel-cli import --help`), so that they are
# always the ones it takes.

# The command given so far: the first word that is neither an option nor an
# option's value.
function __quorbel_cli_command
    set -l tokens (commandline -opc)
    set -e tokens[1]
    set -l skip 0
    for token in $tokens
        if test $skip = 1
            set skip 0
            continue
        end
        switch $token
            case -C --dir --save-answers -c --category --keep --exclude --sort --format --max --from --profile --notify-url --at --since --until
                set skip 1
            case '-*'
            case '*'
                echo $token
                return 0
        end
    end
    return 1
end

# Whether the command given is one of the arguments.
function __quorbel_cli_using
    set -l command (__quorbel_cli_command)
    or return 1
    contains -- $command $argv
end

# The names --category takes: each group/leaf name (the first column of
# `categories`; columns are set apart by two spaces), and each group's own
# name, which chooses the whole group. Asked of the program as typed on the
# line (a build folder's, say).
function __quorbel_cli_categories
    set -l program (commandline -opc)[1]
    set program (string replace -r '^~/' "$HOME/" -- $program)
    command -q -- $program; or set program quorbel-cli
    set -l names (command $program categories 2>/dev/null | string replace -r '  .*' '')
    printf '%s\n' $names
    string match -r '^[^/]+(?=/)' -- $names | sort -u
end

# The browsers --from takes, as the program's help lists them on the line of
# --from ("firefox|chromium|...").
function __quorbel_cli_browsers
    set -l program (commandline -opc)[1]
    set program (string replace -r '^~/' "$HOME/" -- $program)
    command -q -- $program; or set program quorbel-cli
    command $program import --help 2>/dev/null | string match -r -- '^  --from .*' | string match -r -- '[a-z]+(?:\|[a-z]+)+' | string split '|'
end

complete -c quorbel-cli -f
complete -c quorbel-cli -n "not __quorbel_cli_command" -a check -d 'Check whether the session in cookie.txt is still logged in'
complete -c quorbel-cli -n "not __quorbel_cli_command" -a categories -d 'List the category names and their queries'
complete -c quorbel-cli -n "not __quorbel_cli_command" -a fetch -d 'Fetch the trial offers of the chosen categories'
complete -c quorbel-cli -n "not __quorbel_cli_command" -a apply -d 'Fetch the list, then apply for the first N offers'
complete -c quorbel-cli -n "not __quorbel_cli_command" -a import -d 'Take the session of a browser into cookie.txt'
complete -c quorbel-cli -n "not __quorbel_cli_command" -a schedule -d 'Apply every day at a set time; show or remove it'
complete -c quorbel-cli -n "not __quorbel_cli_command" -a history -d 'List the application runs recorded in history.sqlite'

# Common options, before or after the command.
complete -c quorbel-cli -s C -l dir -x -a '(__fish_complete_directories (commandline -ct))' -d 'Work in this folder'
complete -c quorbel-cli -l verbose -d 'Write progress to standard error'
complete -c quorbel-cli -l save-answers -x -a '(__fish_complete_directories (commandline -ct))' -d 'Keep every answer of the platform in a folder'
complete -c quorbel-cli -s h -l help -d 'Show the help'
complete -c quorbel-cli -n "not __quorbel_cli_command" -l version -d 'Show the version'

# fetch, apply and schedule: the selection; fetch and apply: the format.
complete -c quorbel-cli -n "__quorbel_cli_using fetch apply schedule" -s c -l category -x -a '(__quorbel_cli_categories)' -d 'Fetch this category'
complete -c quorbel-cli -n "__quorbel_cli_using fetch apply schedule" -l all -d 'Fetch every category'
complete -c quorbel-cli -n "__quorbel_cli_using fetch apply schedule" -l keep -x -d 'Keep only offers whose title contains this keyword'
complete -c quorbel-cli -n "__quorbel_cli_using fetch apply schedule" -l exclude -x -d 'Leave out offers whose title contains this keyword'
complete -c quorbel-cli -n "__quorbel_cli_using fetch apply schedule" -l sort -x -a 'price -price start -start end -end odds -odds' -d 'Sort order'
complete -c quorbel-cli -n "__quorbel_cli_using fetch apply" -l format -x -a 'table json tsv' -d 'Output format'

# apply
complete -c quorbel-cli -n "__quorbel_cli_using apply schedule" -l max -x -d 'Apply for at most the first N offers (1 to 15)'
complete -c quorbel-cli -n "__quorbel_cli_using apply" -l dry-run -d 'Only list the offers it would apply for'
complete -c quorbel-cli -n "__quorbel_cli_using apply" -l ignore-history -d "Do not count today's applications recorded in history.sqlite"

# check, apply and schedule: telling the user
complete -c quorbel-cli -n "__quorbel_cli_using check apply schedule" -l notify -d 'Tell the user when done (desktop, and the URLs of config.ini)'
complete -c quorbel-cli -n "__quorbel_cli_using check apply schedule" -l notify-url -x -d 'Push the report to this Apprise URL when done'

# schedule
complete -c quorbel-cli -n "__quorbel_cli_using schedule" -l at -x -d 'Apply every day at this time (HH:MM)'
complete -c quorbel-cli -n "__quorbel_cli_using schedule" -l show -d 'Show the daily run and its next time'
complete -c quorbel-cli -n "__quorbel_cli_using schedule" -l remove -d 'Remove the daily run'

# import
complete -c quorbel-cli -n "__quorbel_cli_using import" -l from -x -a '(__quorbel_cli_browsers)' -d 'Import from this browser'
complete -c quorbel-cli -n "__quorbel_cli_using import" -l list -d 'List the browser profiles found'
complete -c quorbel-cli -n "__quorbel_cli_using import" -l profile -x -a '(__fish_complete_directories (commandline -ct))' -d 'Import from this profile folder'

# history
complete -c quorbel-cli -n "__quorbel_cli_using history" -l since -x -d 'List the runs from this day on (YYYY-MM-DD)'
complete -c quorbel-cli -n "__quorbel_cli_using history" -l until -x -d 'List the runs up to this day (YYYY-MM-DD)'
complete -c quorbel-cli -n "__quorbel_cli_using history" -l today -d "List today's runs only"
complete -c quorbel-cli -n "__quorbel_cli_using history" -l format -x -a 'text json csv' -d 'Output format'
