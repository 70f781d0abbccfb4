#!/usr/bin/env bash
# The application update command of vorn-control end to end, inside the sandbox, against the
# service's update components: no update, then placed patch records (doc/patch_records.md) taken
# through their texts, the license in the pager, the questions with scripted answers, the approval
# and the installation's events; declined and unanswered questions approve nothing.
set -uo pipefail

source "$(dirname "$0")/../tasks/service.sh"
patches=/var/opt/orvanel/vorn/private/patches

# update <answers>: runs the command with the answers as its standard input; sets $out, $err, $status.
update() {
  out=$(printf '%b' "$1" | LANG=C "$tool" -T --update-application 2>/tmp/update_err)
  status=$?
  err=$(cat /tmp/update_err)
}

# place <file> <id> [agreements]: a patch record, with a license and a statement when asked.
place() {
  local agreements=""
  if [ "${3:-}" == agreements ]; then
    agreements=',
  "eula": {"id": "11111111-2222-3333-4444-555555555555", "textFile": "/opt/orvanel/eula.txt",
           "text": {"en": "END USER LICENSE\nline two of the license"}},
  "ixaStatement": {"id": "66666666-7777-8888-9999-AAAAAAAAAAAA", "textFile": "/opt/orvanel/ixa.txt",
                   "text": {"en": "statement"}}'
  fi
  mkdir -p -m 0700 "$patches"
  cat >"$patches/$1" <<EOF
{"id": "$2",
  "description": {"en": "Patch $2 is ready."},
  "installQuestion": {"en": "The application restarts after the update."}$agreements
}
EOF
  chmod 0600 "$patches/$1"
}

start_service /tmp/update_service.log

update ""
[ "$status" -eq 65 ] && [ -z "$out" ] && [ "$err" == "No application updates available" ] ||
  fail "no update: exit $status, stdout '$out', stderr '$err'"

# The whole road: license, privacy policy, the statement declined, the installation approved.
place a.json 0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0 agreements
update '\nyes\nY\nn\nye\n'
[ "$status" -eq 0 ] || fail "install: exit $status (stderr '$err', stdout '$out')"
[ -z "$err" ] || fail "install: stderr '$err'"
expected=(
  "Patch 0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0 is ready."
  "Accepting the End User License Agreement (EULA) and Privacy Policy"
  "NOTE: To quit the viewer, press the Q key."
  "Press ENTER to display the EULA and Privacy Policy:END USER LICENSE"
  "line two of the license"
  "Read EULA and Privacy Policy from file '/opt/orvanel/eula.txt' (utf-8) if it cannot be read here."
  "I confirm that I have fully read, understand, and accept the terms and conditions of this End User"
  "Configuring IXA"
  "The application restarts after the update."
  "Install the application update now? (y/n): Application update installation has been started..."
  "Application update installation completed. Restart the application by running the 'service vorn restart' command."
)
rest=$out
for text in "${expected[@]}"; do
  [[ "$rest" == *"$text"* ]] || fail "install: '$text' missing or out of order in: $out"
  rest=${rest#*"$text"}
done
record=$(cat "$patches/a.json")
for part in '"state" : "Installed"' '"approved" : true'; do
  [[ "$record" == *"$part"* ]] || fail "the record is not marked ($part): $record"
done
[ "$(grep -c '"accepted" : true' <<<"$record")" -eq 1 ] && grep -q '"accepted" : false' <<<"$record" ||
  fail "the license accepted and the statement declined are not both recorded: $record"

# Installed: waiting for the restart, no other update begins.
update 'y\n'
[ "$status" -eq 65 ] &&
  [ "$err" == "Failed to install application update: another application update procedure is not completed yet" ] ||
  fail "after the installation: exit $status, stderr '$err'"

# Declined or unanswered questions: exit 65, the record untouched.
rm -rf "$patches"
place b.json 0A1B2C3D-0000-0000-0000-000000000001 agreements
for answers in '\nno\n' '\ny\nnO\n' '\ny\ny\ny\nn\n' '\n' ''; do
  update "$answers"
  [ "$status" -eq 65 ] && [ -z "$err" ] || fail "declined '$answers': exit $status, stderr '$err'"
  [[ "$out" != *"installation has been started"* ]] || fail "declined '$answers' installed: $out"
done
grep -q '"approved" : true' "$patches/b.json" && fail "a declined patch is approved: $(cat "$patches/b.json")"
[ "$(grep -c '"state"' "$patches/b.json")" -eq 0 ] || fail "a declined patch changed state: $(cat "$patches/b.json")"

# Answers that are neither repeat the question; a patch without agreements asks only the last one.
rm -rf "$patches"
place c.json 0A1B2C3D-0000-0000-0000-000000000002
update 'yesss\n\nYES\n'
hint="Please answer either 'yes' or 'no'"
question="Install the application update now? (y/n): "
[ "$status" -eq 0 ] || fail "repeated question: exit $status ($err)"
[[ "$out" == *"$question$hint"$'\n\n'"$question$hint"$'\n\n'"$question"* ]] ||
  fail "repeated question: $out"
[[ "$out" != *EULA* && "$out" != *IXA* ]] || fail "a patch without agreements asked for them: $out"

# Only administrators install updates.
getent group vornuser >/dev/null || groupadd vornuser
id update_user >/dev/null 2>&1 || useradd -M -G vornuser update_user
out=$(cd / && LANG=C runuser -u update_user -- "$tool" -T --update-application </dev/null 2>/tmp/update_err)
status=$?
err=$(cat /tmp/update_err)
[ "$status" -eq 65 ] &&
  [ "$err" == "Forbidden command: you do not have enough rights to execute '--update-application' command" ] ||
  fail "a user's update: exit $status, stdout '$out', stderr '$err'"

# A record that is no patch record: the update files are corrupted.
printf '{"id": 7}\n' >"$patches/d.json"
update ''
[ "$status" -eq 65 ] &&
  [ "$err" == "Failed to install application update: application update files are corrupted" ] ||
  fail "a bad record: exit $status, stderr '$err'"

[ "$failures" -eq 0 ] && echo "application update: all checks passed"
exit $((failures > 0))
