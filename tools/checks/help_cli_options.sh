#!/usr/bin/env bash
# The command-line reference in the help (help/command_line.htm) and what
# `plenvok COMMAND --help` prints must list the same commands and, for each
# command, the same options: fails on any drift between the two.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/tools/lib/project.sh"
plenvok=$build_root/native/bin/plenvok
topic=$root/help/command_line.htm
[ -x "$plenvok" ] || { echo "missing $plenvok"; exit 1; }
[ -f "$topic" ] || { echo "missing $topic"; exit 1; }

# The commands the tool lists: the indented words under "commands:".
commands=$("$plenvok" --help | sed -n '/^commands:/,/^$/p' | sed -n 's/^  \([a-z][a-z-]*\) .*/\1/p')
[ -n "$commands" ] || { echo "FAIL: plenvok --help lists no commands"; exit 1; }

# Options of one command as the help topic lists them: the section starts at
# the anchor named after the command and ends at the next anchor or heading.
topic_options() {
  sed -n "/<a name=\"$1\">/,\$p" "$topic" | sed '1d' | sed '/<a name="\|<h2>/,$d' |
    grep -o -- '--[a-z][a-z0-9-]*' | grep -vx -- '--help' | sort -u || true
}
tool_options() {
  "$plenvok" "$1" --help | grep -o -- '--[a-z][a-z0-9-]*' | grep -vx -- '--help' | sort -u || true
}

status=0
documented=$(grep -o '<a name="[a-z-]*">' "$topic" | sed 's/<a name="\(.*\)">/\1/' | sort -u)
for command in $commands; do
  if ! grep -qx -- "$command" <<<"$documented"; then
    echo "FAIL: command '$command' has no section in the help"; status=1; continue
  fi
  if ! diff <(tool_options "$command") <(topic_options "$command") >/dev/null; then
    echo "FAIL: options of '$command' differ (< plenvok $command --help, > help topic):"
    diff <(tool_options "$command") <(topic_options "$command") | grep '^[<>]' || true
    status=1
    continue
  fi
  echo "plenvok $command: $(tool_options "$command" | wc -l) options, the same in --help and in the help topic"
done
for section in $documented; do
  grep -qx -- "$section" <<<"$commands" || { echo "FAIL: the help documents '$section', which the tool does not have"; status=1; }
done
exit $status
