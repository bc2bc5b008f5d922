#!/usr/bin/env bash
# Runs a command on a private X display and D-Bus session, with the settings the GUI tests
# expect, so they behave the same on a desktop, over SSH and in CI.
#   tests/run-gui.sh ctest --test-dir build -L gui
set -euo pipefail
export GTK_IM_MODULE=none NO_AT_BRIDGE=1 GTK_A11Y=none LANG=C.UTF-8 LC_ALL=C.UTF-8
# English, whatever the desktop speaks; the tests of a language set their own (tests/CMakeLists.txt).
unset LANGUAGE
export GDK_BACKEND=x11 GSETTINGS_BACKEND=memory
# The web engine's own sandbox needs user namespaces, which containers and CI often lack.
if [ "$(id -u)" -eq 0 ] || [ -n "${CI:-}" ]; then
  export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
fi
# Keep the tests away from the user's own settings, recent files and caches.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/orza-gui-XXXXXX")
# Web processes may still be writing their caches when the run ends; a failed clean-up must
# not turn a green run red.
trap 'status=$?; rm -rf "$scratch" 2>/dev/null || true; exit $status' EXIT
export ORZA_TEST_SCRATCH="$scratch"
# Each GUI test process starts a display of its own (see tests/support/GuiTestMain.cpp); the
# shared one below serves everything else the command runs.
export ORZA_TEST_OWN_DISPLAY=1
export XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" XDG_CACHE_HOME="$scratch/cache"
export XDG_STATE_HOME="$scratch/state" XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" dbus-run-session -- "$@"
