#!/usr/bin/env bash
# Runs the README's recipes for a collection of folders (GNU parallel, one planesplit per folder)
# on a small collection of synthetic images, and checks that every folder was split whole: the
# one-machine line with the build of scripts/test.sh, then the --sshlogin line with two logins
# to an sshd started here on 127.0.0.1 (its own port, host key and user key in a temporary
# folder) beside this machine, with planesplit installed from the release tarball into that
# login's PATH. The sshd is stopped again on every way out, GNU parallel keeps its own files in
# the temporary folder, and installing openssh-server starts no system sshd.
#   usage: bash scripts/check_collection.sh   (as root, after scripts/release.sh)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

work=""
own_policy=""
# Stops the sshd started here, whether or not its pid file has come, and removes everything this
# script made, however it ends.
stop() {
  [ -z "$own_policy" ] || rm -f "$own_policy"
  [ -n "$work" ] || return 0
  [ ! -s "$work/ssh/sshd.pid" ] || kill "$(cat "$work/ssh/sshd.pid")" 2>/dev/null || true
  # The daemon that wrote no pid file yet, found by its configuration's name, taken literally.
  pkill -f -- "$(printf '%s' "-f $work/ssh/sshd_config" | sed 's/[][\\.*^$+?(){}|]/\\&/g')" \
    2>/dev/null || true
  rm -rf "$work"
}
trap stop EXIT

# Debian's openssh-server starts the system's sshd on port 22 when it is installed, where a
# service manager runs; a policy-rc.d that denies every start keeps it stopped meanwhile.
if [ ! -e /usr/sbin/policy-rc.d ]; then
  own_policy=/usr/sbin/policy-rc.d
  printf '#!/bin/sh\nexit 101\n' >"$own_policy"
  chmod 755 "$own_policy"
fi
install_missing_packages "${planesplit_packages[@]}" parallel openssh-server openssh-client
[ -z "$own_policy" ] || rm -f "$own_policy"
own_policy=""
build_planesplit
fixture="$planesplit_build/tests/planesplit_fixture"
tarball="$planesplit_root/dist/planesplit-$planesplit_version-linux-x86_64.tar.gz"
[ -f "$tarball" ] || { echo "check_collection: $tarball is missing: run scripts/release.sh first" >&2; exit 1; }

work=$(mktemp -d)
export PARALLEL_HOME="$work/parallel"
folders=(2024 2024/summer 2024/winter "2025 trip" "2025 trip/day 1")
images=(one.tif two.tif three.tif)

# A fresh collection in `collection`, no folder split yet.
make_collection() {
  rm -rf "$work/collection"
  for folder in "${folders[@]}"; do
    mkdir -p "$work/collection/$folder"
    for image in "${images[@]}"; do "$fixture" make "$work/collection/$folder/$image"; done
  done
}

check_collection() {
  for folder in "${folders[@]}"; do
    for image in "${images[@]}"; do "$fixture" check "$work/collection/$folder/$image"; done
  done
}

# Starts an sshd on 127.0.0.1 that lets this user in with a key of its own, and writes an ssh
# configuration naming it twice, as host1 and host2. Its login's PATH finds planesplit in `bin`.
start_sshd() {
  local port
  mkdir -p "$work/ssh" /run/sshd
  ssh-keygen -q -t ed25519 -N '' -f "$work/ssh/host_key"
  ssh-keygen -q -t ed25519 -N '' -f "$work/ssh/user_key"
  cp "$work/ssh/user_key.pub" "$work/ssh/authorized_keys"
  echo "planesplit-sshd $(cut -d' ' -f1,2 "$work/ssh/host_key.pub")" >"$work/ssh/known_hosts"
  for port in $(shuf -i 20000-60000 -n 20); do
    cat >"$work/ssh/sshd_config" <<CONFIG
ListenAddress 127.0.0.1
Port $port
HostKey $work/ssh/host_key
AuthorizedKeysFile $work/ssh/authorized_keys
PidFile $work/ssh/sshd.pid
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
SetEnv PATH=$work/bin:/usr/local/bin:/usr/bin:/bin
CONFIG
    # sshd leaves only once it listens, and fails when the port is taken; the daemon it leaves
    # behind is found by its configuration's name when it is stopped.
    if /usr/sbin/sshd -f "$work/ssh/sshd_config" -E "$work/ssh/sshd.log"; then
      cat >"$work/ssh/ssh_config" <<CONFIG
Host host1 host2
  HostName 127.0.0.1
  Port $port
  User $(id -un)
  IdentityFile $work/ssh/user_key
  IdentitiesOnly yes
  HostKeyAlias planesplit-sshd
  UserKnownHostsFile $work/ssh/known_hosts
  StrictHostKeyChecking yes
  BatchMode yes
CONFIG
      return 0
    fi
  done
  echo "check_collection: no sshd could be started on 127.0.0.1" >&2
  exit 1
}

make_collection
export PATH="$planesplit_build/src:$PATH"
# The one-machine recipe, as the README gives it.
(cd "$work/collection" && find . -type d | parallel --will-cite --tag planesplit >/dev/null)
check_collection
echo "check_collection: one machine: every one of ${#folders[@]} folders was split whole"

# The release build, installed where the logins, and this machine's own jobs, find it.
mkdir -p "$work/bin" "$work/release"
tar -C "$work/release" -xzf "$tarball"
cp "$work/release/planesplit-$planesplit_version-linux-x86_64/planesplit" "$work/bin/"
export PATH="$work/bin:${PATH#"$planesplit_build/src:"}"
start_sshd
make_collection
# parallel takes its ssh command and further options from the environment, so that the line
# stays the README's; its job log tells which login ran each folder.
export PARALLEL_SSH="ssh -F $work/ssh/ssh_config" PARALLEL="--joblog $work/joblog"
# The several-machines recipe, as the README gives it.
(cd "$work/collection" &&
  find . -type d | parallel --will-cite --tag --sshlogin host1,host2,: --workdir . 'cd {} && planesplit' >/dev/null)
check_collection
remote=$(awk -F'\t' 'NR > 1 && $2 != ":"' "$work/joblog" | wc -l)
[ "$remote" -gt 0 ] || { echo "check_collection: no folder was split through the sshd" >&2; exit 1; }
echo "check_collection: --sshlogin with two logins to a local sshd and this machine: every one of ${#folders[@]} folders was split whole, $remote of them through ssh"
