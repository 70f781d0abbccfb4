#!/bin/sh
# Runs the launcher program that lies beside this script, in the same version tree.
exec "$(dirname "$(readlink -f "$0")")/launcher" "$@"
