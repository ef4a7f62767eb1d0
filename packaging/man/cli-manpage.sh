#!/bin/sh
# Writes the velpack-cli manual page from the program's own --help texts, one section per
# command, so the page says what the installed program says.
# Usage: cli-manpage.sh VELPACK_CLI VERSION OUTPUT
set -eu
cli=$1
version=$2
output=$3

# Help text as preformatted roff: backslashes escaped, no line read as a request.
roff_text() {
    printf '.nf\n'
    sed -e 's/\\/\\e/g' -e "s/^\([.']\)/\\\\\&\1/"
    printf '.fi\n'
}

help=$("$cli" --help)
commands=$(printf '%s\n' "$help" |
    sed -n '/^Commands:$/,/^$/{/^  [a-z]/s/^  \([a-z][a-z0-9-]*\).*/\1/p}')
[ -n "$commands" ] || { echo "cli-manpage.sh: no commands in '$cli --help'" >&2; exit 1; }

tmp="$output.tmp.$$"
trap 'rm -f "$tmp"' EXIT
{
    printf '.TH VELPACK-CLI 1 "" "velpack-cli %s" "User Commands"\n' "$version"
    printf '.SH NAME\nvelpack-cli \\- the package engine from the shell\n'
    printf '.SH SYNOPSIS\n.B velpack-cli\n[\\fB\\-\\-home\\fR \\fIDIR\\fR] \\fICOMMAND\\fR [\\fIARGS\\fR...]\n'
    printf '.SH DESCRIPTION\n'
    printf '%s\n' "$help" | roff_text
    printf '.SH COMMANDS\n'
    for command in $commands; do
        printf '.SS "velpack-cli %s"\n' "$command"
        "$cli" "$command" --help | roff_text
    done
    printf '.SH ENVIRONMENT\n'
    printf '.TP\n.B VELMORA_HOME\nThe program folder, when \\fB\\-\\-home\\fR is not given.\n'
    printf '.TP\n.B VELMORA_SETTINGS\nThe settings file to use instead of ~/.config/WRFD/Quillbinder.ini.\n'
    printf '.TP\n.B VELMORA_PASSWORD\nThe password that protects or opens files.\n'
    printf '.SH SEE ALSO\n.BR velpack (1),\n.BR velfind (1),\n.BR velmap (1)\n'
} >"$tmp"
mv "$tmp" "$output"
trap - EXIT
