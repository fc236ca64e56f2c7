#!/usr/bin/env bash
# Runs the whole suite three times in a row, two tests at a time, while two busy processes hold
# both cores, on the normal and on the sanitizer build: a test whose verdict depends on timing,
# memory or its neighbours shows up here.  usage: bash scripts/check_flakiness.sh
set -euo pipefail
here=$(dirname "${BASH_SOURCE[0]}")
busy=()
trap 'kill "${busy[@]}" 2>/dev/null || true' EXIT
for _ in 1 2; do
  yes >/dev/null &
  busy+=($!)
done
bash "$here/test.sh" -j 2 --repeat until-fail:3
bash "$here/test.sh" --sanitize -j 2 --repeat until-fail:3
echo "check_flakiness: every test passed three times in a row on a loaded machine"
