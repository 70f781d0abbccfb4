#!/usr/bin/env bash
# The backup, event, status, user, update and settings commands of vorn-control end to end, inside the
# sandbox: bad command lines refused with their texts before any connection, with the service
# stopped; then, with the service running, every well-formed line reaches its command, which answers
# it.
set -uo pipefail

source "$(dirname "$0")/commands.sh"

# Refused before any connection: no service runs yet.
count="Value must be positive and less than"
refused "Invalid value '12x' for '-n' option. $count '4294967295'" -- -E --query -n 12x
refused "Unknown argument: '--x'" -- -E --query --x
refused "Missing required value for argument '--file'" -- -E --query --file
refused "Invalid logical expression format: 'Bogus == 1' error in 'Bogus'" -- -E --query 'Bogus == 1'
refused "Unknown argument: '--json'" -- -W --query --json
refused "Invalid logical expression format: 'EventId ~ 1' error in '~'" -- -W --query EventId '~' 1
refused "Invalid logical expression format: 'Bogus == 1' error in 'Bogus'" -- -B --query 'Bogus == 1'
refused "Invalid value '4294967296' for '-n' option. $count '4294967295'" -- -B --query -n 4294967296
refused "only one '-n' argument is allowed" -- -B --query -n 1 -n 2
refused "Invalid value '-5' for '--restore' option. $count '18446744073709551615'" -- -B --restore -5
refused "Unknown argument: '--q'" -- -B --mass-remove --q
expect 1 "Invalid path to file: '/tmp'" -- -B --restore 1 --file /tmp
refused "Incorrect number of arguments" -- -U --grant-role admin
refused "Missing required value for argument '--file'" -- -S --omsinfo --out r.json
refused "Unknown argument: 'json'" -- -S --app-info json
refused "Incorrect number of arguments" -- -T --update-application now
refused "Not a key-value pair: a" -- -T --set-settings T a
refused "The '--file' and 'individual' options cannot be used simultaneously" -- -T --set-settings T --file f k=v
refused "Could not set settings and reset to default state simultaneously" -- -T --set-settings T --set-to-default k=v
refused "Option '--accept-ixa' is already set" -- -T --set-app-settings --accept-ixa --accept-ixa
refused "Incorrect number of arguments" -- -T --get-app-settings --json --json --json --json --json
expect 1 "Invalid task ID: Task ID must not start with a zero character" -- -T --get-settings 012

# A well-formed line needs the service: it connects before its command runs.
expect 64 "Could not connect to 'Vorn 1.0 for Linux'" -- -E --query

start_service /tmp/checked_service.log
answers 65 "No files in Storage for this query" "" -- -B --query
answers 65 "No files in Storage for this query" "" -- -B --query "DetectName like %EICAR%" -n 1 --json
answers 65 "Storage has no object with ID 17" "" -- -B --restore 17 --file /tmp/back.bin
expect 0 "" -- -B --mass-remove --query 'FileSize > 0'
expect 65 "Task error: Task not found: 'T'" -- -T --set-settings T --add-path /a --del-path /b
expect 2 "Settings error: Unsupported setting 'k'" -- -T --set-app-settings k=v --accept-ixa
expect 2 "Settings error: File does not exist" -- -C --set-container-settings --file c.ini
expect 2 "Settings error: Unsupported setting 'a'" -- -N --set-net-settings a=1 --json
expect 65 "Task error: Task 'T' does not exist" -- -T --get-settings T A --json
expect 1 "Invalid path to file: '/missing/app.ini'" -- -T --get-app-settings --file /missing/app.ini
expect 2 "Settings error: Unknown settings: ''Nope''" -- -C --get-container-settings Nope
expect 2 "Settings error: Unknown settings: ''Nope''" -- -N --get-net-settings Nope --file /tmp/net.ini
expect 0 "" -- -T --export-settings --file /tmp/e.json --json
expect 2 "Settings error: File does not exist" -- -T --import-settings --file e.ini

[ "$failures" -eq 0 ] && echo "checked commands black box: all passed"
exit $(( failures > 0 ))
