#!/usr/bin/env bash
# Runs a test binary as the unprivileged user "nobody" when called as root. Permissions do not
# bind root, so the cases about files the user may not read only show something when the tests
# run as a normal user; CI runs everything as root, so it runs those cases again through here.
#   tests/run-unprivileged.sh [--gui] BINARY [ARGS...]
# --gui runs the binary on a private display and D-Bus session of its own (tests/run-gui.sh).
# Exits 77 (a skipped test for CTest) when not root: the normal run already covers the cases.
set -euo pipefail
gui=0
if [ "${1:-}" = "--gui" ]; then gui=1; shift; fi
binary=$(realpath "$1")
shift
here=$(cd "$(dirname "$0")" && pwd)

if [ "$(id -u)" -ne 0 ]; then
  echo "not running as root: the normal test run covers these cases"
  exit 77
fi
if ! command -v setpriv >/dev/null || ! id nobody >/dev/null 2>&1; then
  echo "run-unprivileged: needs setpriv and a user 'nobody'" >&2
  exit 1
fi

as_nobody=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups --inh-caps=-all)
stage=$(mktemp -d "${TMPDIR:-/tmp}/orza-unprivileged-XXXXXX")
trap 'rm -rf "$stage" 2>/dev/null || true' EXIT
chmod 755 "$stage"
mkdir "$stage/home"
chown nobody "$stage/home"

# The build may live under a folder nobody cannot enter (root's home in CI): then the binary and
# the display script run from a copy.
run_binary=$binary run_gui=$here/run-gui.sh
if ! "${as_nobody[@]}" test -x "$binary" || ! "${as_nobody[@]}" test -r "$here/run-gui.sh"; then
  cp "$binary" "$stage/" && cp "$here/run-gui.sh" "$stage/"
  run_binary=$stage/$(basename "$binary") run_gui=$stage/run-gui.sh
fi

# The engine's sandbox needs user namespaces, which the container running root's tests lacks too.
env_vars=(HOME="$stage/home" USER=nobody LOGNAME=nobody TMPDIR=/tmp
          WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1)
cd /
if [ "$gui" = 1 ]; then
  exec "${as_nobody[@]}" env "${env_vars[@]}" bash "$run_gui" "$run_binary" "$@"
fi
exec "${as_nobody[@]}" env "${env_vars[@]}" "$run_binary" "$@"
