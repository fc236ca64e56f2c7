#!/usr/bin/env bash
# Runs a command in a control group of its own whose memory limit is LIMIT bytes, as a container,
# a systemd unit's MemoryMax or a Slurm job sets one.
#   usage: bash bench/in_memory_group.sh LIMIT COMMAND [ARGUMENT...]   (as root)
# Uses the memory controller's v1 hierarchy, or cgroup v2 where the memory controller is
# enabled for the groups below this one; fails where neither can be had.
set -euo pipefail
limit=$1
shift
own=$(sed -n 's/^[0-9]*:\([^:]*,\)\{0,1\}memory\(,[^:]*\)\{0,1\}:\(.*\)/\3/p' /proc/self/cgroup)
if [ -n "$own" ] && [ -d "/sys/fs/cgroup/memory$own" ]; then
  group="/sys/fs/cgroup/memory$own/planesplit-bench-$$" limit_file=memory.limit_in_bytes
else
  group="/sys/fs/cgroup$(sed -n 's/^0:://p' /proc/self/cgroup)/planesplit-bench-$$"
  limit_file=memory.max
fi
mkdir "$group"
trap 'rmdir "$group"' EXIT
echo "$limit" >"$group/$limit_file"
status=0
bash -c 'echo $$ >"$1/cgroup.procs" && shift && exec "$@"' _ "$group" "$@" || status=$?
exit "$status"
