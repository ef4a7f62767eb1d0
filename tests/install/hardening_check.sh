#!/bin/sh
# Checks that each built program carries the hardening the build asks for, reading the ELF
# file itself: position independent (type DYN), relocations resolved at start and then made
# read-only (BIND_NOW, GNU_RELRO), stack protector checks, and fortified libc calls.
# Usage: hardening_check.sh STACK_PROTECTOR(yes|no) FORTIFY(yes|no) PROGRAM...
set -eu
stack=$1
fortify=$2
shift 2
[ $# -gt 0 ] || { echo "hardening_check: no program given" >&2; exit 2; }

failed=0
fail() { echo "hardening_check: $1: $2" >&2; failed=1; }

for program in "$@"; do
    [ -f "$program" ] || { fail "$program" "missing"; continue; }
    readelf -W -h "$program" | grep -Eq '^ *Type: +DYN ' || fail "$program" "not position independent"
    readelf -W -l "$program" | grep -q 'GNU_RELRO' || fail "$program" "no GNU_RELRO segment"
    dynamic=$(readelf -W -d "$program")
    echo "$dynamic" | grep -Eq '\(BIND_NOW\)|\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' ||
        fail "$program" "symbols are not bound at start (BIND_NOW)"
    symbols=$(readelf -W --dyn-syms "$program" | awk '$7 == "UND" { sub(/@.*/, "", $8); print $8 }')
    if [ "$stack" = yes ]; then
        echo "$symbols" | grep -qx '__stack_chk_fail' || fail "$program" "no stack protector"
    fi
    if [ "$fortify" = yes ]; then
        # Every program copies memory and formats text through libc, so a fortified build
        # calls at least one checking variant.
        echo "$symbols" | grep -Eq '^__[a-z0-9_]+_chk$' || fail "$program" "no fortified call"
    fi
done
exit $failed
