#!/usr/bin/env bash
# Installs what is missing, builds, and runs the command-line program against
# the bundled platform simulator: no display and no network needed. A demo
# account folder (build/cli-demo/account) gets a fresh simulator session in its
# cookie.txt, in the form of a browser's cookie export.
#
#   scripts/cli-demo.sh                      # check, categories, fetch, apply --dry-run, apply
#   scripts/cli-demo.sh fetch --all --sort -odds --format json
#   QUORBEL_SIM_SCENARIO=busy scripts/cli-demo.sh apply --all    # a platform that says "slow down"
#   (scenarios: verify-apply, busy, verify-search; see sim/README.md)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh >/dev/null

demo=build/cli-demo
info=$demo/simulator.json
account=$demo/account
mkdir -p "$account"
rm -f "$info"
scenario=()
[[ -n ${QUORBEL_SIM_SCENARIO:-} ]] && scenario=(--scenario "$QUORBEL_SIM_SCENARIO")
python3 sim/simulator.py --info-file "$info" --watch-pid $$ "${scenario[@]}" >/dev/null &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
for _ in $(seq 100); do [[ -s $info ]] && break; sleep 0.1; done
[[ -s $info ]] || { echo "the simulator did not start" >&2; exit 1; }

# Stands in for logging in with the window: a session the simulator opens.
python3 - "$info" "$account/cookie.txt" <<'PY'
import json, os, ssl, sys, urllib.request
info = json.load(open(sys.argv[1]))
request = urllib.request.Request(info["base"] + "/__sim/session", method="POST",
                                 data=json.dumps({"user": "demo"}).encode(),
                                 headers={"Content-Type": "application/json"})
answer = urllib.request.urlopen(request, context=ssl.create_default_context(cafile=info["ca"]))
cookies = json.load(answer)["cookies"]
fd = os.open(sys.argv[2], os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
os.write(fd, json.dumps([{"name": n, "value": v} for n, v in cookies], ensure_ascii=False).encode())
os.close(fd)
PY

cli=("${QUORBEL_BUILD:-build}"/quorbel-cli-demo --platform-info "$info" -C "$account")
if (($#)); then
    exec "${cli[@]}" "$@"
fi
show() {
    echo "\$ quorbel-cli $*"
    "${cli[@]}" "$@"
    echo
}
show check
show categories | sed -n '1,6p'
show fetch -c 美容护肤/面膜 --sort -odds --keep 礼盒装
show apply -c 美容护肤/面膜 --sort -odds --max 3 --dry-run
show apply -c 美容护肤/面膜 --sort -odds --max 3
