#!/usr/bin/env bash
# The firewall, inventory, device, host, certificate and network commands of vorn-control end to end,
# inside the sandbox: bad command lines refused with their texts before any connection, with no
# service running (the commands' runs are tested with them).
set -uo pipefail

source "$(dirname "$0")/commands.sh"

# Refused before any connection: no service runs yet.
refused "Invalid value '-1' for numeric option --at" -- -F --add-rule --at -1
refused "Invalid value '4294967296' for numeric option --at" -- -F --add-rule --at 4294967296
refused "Invalid value '0x10' for numeric option --at" -- -F --add-rule --at 0x10
refused "Invalid value '' for numeric option --index" -- -F --del-rule --index ""
refused "Option '--name' is already set" -- -F --add-rule --name a --name b
refused "Option '--at' is already set" -- -F --move-rule --index 1 --at 1 --at 2
refused "Incorrect option '--Name'" -- -F --add-rule --Name x
refused "Unknown argument: 'name'" -- -F --add-rule name x
refused "Missing required value for argument '--name'" -- -F --add-rule --name
refused "Missing required value for argument '--name'" -- -F --add-rule --name --action allow
refused "Incorrect number of arguments" -- -F --add-zone
refused "Missing --address option" -- -F --add-zone Trusted
refused "Unknown argument: 'x'" -- -F --add-zone --zone x
refused "Missing --address or --index option" -- -F --del-zone Trusted
refused "Missing --name or --index option" -- -F --del-rule
refused "Missing --name or --index option" -- -F --move-rule --at 3
refused "Unknown argument: 'x'" -- -F --query x
refused "Unknown argument: '--js'" -- -A --get-app-list --js
refused "Unknown argument: 'json'" -- -A --get-categories json
refused "Unknown argument: '--jsonx'" -- -D --get-device-list --jsonx
refused "Incorrect number of arguments" -- -H --allow-hosts
refused "Unknown argument: '--json'" -- -H --allow-hosts 10.0.0.1 --json
refused "Incorrect number of arguments" -- -H --get-blocked-hosts x
refused "Incorrect number of arguments" -- -N --list-certificates x
refused "Incorrect number of arguments" -- -N --add-certificate a.pem b.pem
refused "Incorrect number of arguments" -- -N --remove-certificate
refused "Incorrect number of arguments" -- -N --query a b
refused "Incorrect number of arguments" -- -N --clear-web-auto-excluded x

# A well-formed line needs the service: it connects before its command runs.
expect 64 "Could not connect to 'Vorn 1.0 for Linux'" -- -F --query

[ "$failures" -eq 0 ] && echo "network commands black box: all passed"
exit $(( failures > 0 ))
