# What quorbel-cli's help names, read from the help itself, for the tests that
# keep the manual page and the shell completion in step with the program.
# Sourced by tst_manpages.sh and tst_completion.sh; PROGRAM is the built quorbel-cli.

# help_text [COMMAND]: the program's help, or a command's.
help_text() {
    if (($#)); then "$PROGRAM" "$1" --help; else "$PROGRAM" --help; fi
}

# help_commands: the commands of the program's help, one a line (its "命令：" list).
help_commands() {
    help_text | sed -n '/^命令：$/,/^$/p' | sed -n 's/^  \([a-z][a-z-]*\)  .*/\1/p'
}

# help_options [COMMAND]: every option name the help lists (-C, --dir, ...), one a line.
# An option's line begins with two spaces and a dash; its names and value end
# where the column of descriptions begins, two spaces further.
help_options() {
    help_text "$@" | grep -E '^  -' | sed -E 's/^  //; s/  .*//' | grep -oE -- '--?[A-Za-z][A-Za-z0-9-]*'
}

# help_option_line OPTION [COMMAND]: the help's line of that option.
help_option_line() {
    local option=$1
    shift
    help_text "$@" | grep -E -- "^  (-[A-Za-z], )?$option[ ,]"
}

# help_exit_codes: the exit statuses of the help's "退出码：" list.
help_exit_codes() {
    help_text | sed -n '/^退出码：$/,/^$/p' | sed -n 's/^  \([0-9][0-9]*\) .*/\1/p'
}

# help_all_options: every option of the program's help and of each command's, once.
help_all_options() {
    local command
    {
        help_options
        for command in $(help_commands); do help_options "$command"; done
    } | sort -u
}
