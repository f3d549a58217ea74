#!/usr/bin/env bash
# Installs what is missing, builds, and starts Quorbel against the bundled
# platform simulator, so that everything can be tried offline: log in with any
# member name in the login window, then check the account state.
# Usage: scripts/run.sh [--scenario NAME]   (NAME: one of the platform's risk-control
# answers to try, see sim/README.md: verify-apply, busy, verify-search)
set -euo pipefail
cd "$(dirname "$0")/.."
scenario=()
case ${1:-} in
    --scenario) [[ -n ${2:-} ]] || { echo "usage: scripts/run.sh [--scenario NAME]" >&2; exit 2; }
                scenario=(--scenario "$2") ;;
    "") ;;
    *) echo "usage: scripts/run.sh [--scenario NAME]" >&2; exit 2 ;;
esac
scripts/setup.sh
scripts/build.sh

# The demo keeps its config.ini and cookie.txt in build/, beside its icons.
info=build/simulator.json
rm -f "$info"
python3 sim/simulator.py --info-file "$info" --watch-pid $$ "${scenario[@]}" >/dev/null &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
for _ in $(seq 100); do [[ -s $info ]] && break; sleep 0.1; done
[[ -s $info ]] || { echo "the simulator did not start" >&2; exit 1; }

# The embedded browser refuses to start as root inside its sandbox.
[[ $(id -u) -eq 0 ]] && export QTWEBENGINE_DISABLE_SANDBOX=1
cd build
if [[ -z ${DISPLAY:-}${WAYLAND_DISPLAY:-} ]]; then
    echo "No display found: starting under a virtual X server (xvfb-run); nothing will be visible." >&2
    exec xvfb-run -a ./quorbel-demo simulator.json
fi
./quorbel-demo simulator.json
