#!/usr/bin/env bash
# Every file the control tool writes for root with --file, end to end, inside the sandbox, against what a
# local user plants under the name beforehand in a folder that everybody may write: a link to a file of
# root's, a link to nowhere, a FIFO and a file of the user's open to everybody. Nothing planted is
# followed, opened or written into: a link, a FIFO (and any name that is not a regular file) is refused
# with the tool's invalid-path message, the target of a link stays as it was, and the user's file is
# replaced by root's own, readable by root alone.
set -uo pipefail

source "$(dirname "$0")/../../remote_actions/tasks/service.sh"
work=$(mktemp -d)
chmod 0755 "$work"
start_service "$work/service.log"

id planter >/dev/null 2>&1 || useradd -M planter
shared=$work/shared
mkdir -m 1777 "$shared"
secret=$work/secret
printf 'root only\n' >"$secret"
chmod 0600 "$secret"

commands=(
  "-S --omsinfo"
  "-T --export-settings"
  "-E --query"
  "-T --get-settings Scan_My_Computer"
  "-T --get-schedule Scan_My_Computer"
)
for command in "${commands[@]}"; do
  for plant in link dangling fifo; do
    name=$shared/$plant
    rm -f "$name"
    case $plant in
      link) runuser -u planter -- ln -s "$secret" "$name" ;;
      dangling) runuser -u planter -- ln -s "$shared/made-by-root" "$name" ;;
      fifo) runuser -u planter -- mkfifo -m 0666 "$name" ;;
    esac
    # shellcheck disable=SC2086
    out=$(cd "$work" && LANG=C timeout 20 "$tool" $command --file "$name" 2>&1)
    status=$?
    [ "$status" -eq 1 ] && [ "$out" == "Invalid path to file: '$name'" ] ||
      fail "$command over a $plant: exit $status, '$out'"
    [ "$(cat "$secret")" == "root only" ] || fail "$command wrote through a link into $secret"
    [ ! -e "$shared/made-by-root" ] || fail "$command made a file through a dangling link"
    [ -L "$name" ] || [ -p "$name" ] || fail "$command replaced the $plant"
  done

  name=$shared/readable
  rm -f "$name"
  runuser -u planter -- sh -c "umask 0; printf 'mine\n' >'$name'"
  # shellcheck disable=SC2086
  out=$(cd "$work" && LANG=C timeout 20 "$tool" $command --file "$name" 2>&1)
  status=$?
  [ "$status" -eq 0 ] || fail "$command over a user's file: exit $status, '$out'"
  [ "$(stat -c '%U %a' "$name")" == "root 600" ] || fail "$command left $(stat -c '%U %a' "$name") on the file"
  [ "$(cat "$name")" != "mine" ] || fail "$command did not write the file"
  [ -z "$(find "$shared" -name '.*' ! -name . | head -1)" ] || fail "$command left $(ls -A "$shared")"
done

[ "$failures" -eq 0 ] && echo "output files: all checks passed"
exit $((failures > 0))
