#!/usr/bin/env bash
# Installs what is missing, builds, and starts Quorbel against the bundled
# platform simulator, so that everything can be tried offline: log in with any
# member name in the login window, then check the account state.
#
# Usage: scripts/run.sh [--scenario NAME] [--browser firefox|chromium]
#   --scenario NAME   one of the platform's risk-control answers to try, see
#                     sim/README.md: verify-apply, busy, verify-search
#   --browser NAME    also starts your own Firefox or Chromium, with a profile
#                     of its own (build/demo-browser/), on the simulator's login
#                     page: log in there with any name, then try
#                     "从浏览器导入登陆…" in the window, or quorbel-cli-demo import
#                     (the command is printed). Your usual profiles are not touched.
set -euo pipefail
cd "$(dirname "$0")/.."
usage() {
    echo "usage: scripts/run.sh [--scenario NAME] [--browser firefox|chromium]" >&2
    exit 2
}
scenario=() browser=
while (($#)); do
    case $1 in
        --scenario) [[ -n ${2:-} ]] || usage; scenario=(--scenario "$2"); shift 2 ;;
        --browser)
            case ${2:-} in firefox | chromium) browser=$2 ;; *) usage ;; esac
            shift 2
            ;;
        *) usage ;;
    esac
done
if [[ -n $browser && -z ${DISPLAY:-}${WAYLAND_DISPLAY:-} ]]; then
    echo "--browser needs a display: you log in in the browser's window" >&2
    exit 2
fi
scripts/setup.sh
scripts/build.sh

# The demo keeps its config.ini and cookie.txt in a folder of its own,
# build/demo-account/, never where the real program keeps the user's.
demo=build/demo-account
info=$demo/simulator.json
mkdir -p -m 700 "$demo"
rm -f "$info"
python3 sim/simulator.py --info-file "$info" --watch-pid $$ "${scenario[@]}" >/dev/null &
sim=$!
pids=("$sim")
trap 'kill "${pids[@]}" 2>/dev/null || true' EXIT
trap 'exit 143' TERM HUP
for _ in $(seq 100); do [[ -s $info ]] && break; sleep 0.1; done
[[ -s $info ]] || { echo "the simulator did not start" >&2; exit 1; }

# The embedded browser refuses to start as root inside its sandbox.
[[ $(id -u) -eq 0 ]] && export QTWEBENGINE_DISABLE_SANDBOX=1

if [[ -n $browser ]]; then
    # The browser keeps its profile where the import looks for a user's
    # profiles, below a configuration folder of the demo's own, which the
    # demo programs are pointed at (XDG_CONFIG_HOME). It reaches the
    # simulator's host names (login.quorbel.test, ...) through the
    # simulator's proxy and trusts exactly the simulator's certificate.
    config=$PWD/build/demo-browser
    field() { python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$info" "$1"; }
    proxy=$(field proxy) domain=$(field domain)
    login="https://h5.m.$domain/mlapp/mytaobao.html"
    case $browser in
        chromium)
            program=$(command -v chromium || command -v chromium-browser || true)
            [[ -n $program ]] || { echo "chromium is not installed (apt-get install chromium)" >&2; exit 1; }
            args=(--user-data-dir="$config/chromium" --no-first-run --no-default-browser-check
                  --password-store=basic --proxy-server="$proxy"
                  --ignore-certificate-errors-spki-list="$(field spki)")
            [[ $(id -u) -eq 0 ]] && args+=(--no-sandbox) # its sandbox refuses to run as root
            "$program" "${args[@]}" "$login" >/dev/null 2>&1 &
            ;;
        firefox)
            program=$(command -v firefox-esr || command -v firefox || true)
            [[ -n $program ]] || { echo "firefox is not installed (apt-get install firefox-esr)" >&2; exit 1; }
            command -v certutil >/dev/null || { echo "certutil is missing (apt-get install libnss3-tools)" >&2; exit 1; }
            data=$config/mozilla/firefox
            profile=$data/quorbel-demo.default
            mkdir -p "$profile"
            printf '[Profile0]\nName=quorbel-demo\nIsRelative=1\nPath=quorbel-demo.default\nDefault=1\n\n[General]\nStartWithLastProfile=1\nVersion=2\n' >"$data/profiles.ini"
            # The simulator makes a new certificate authority each time it starts.
            [[ -f $profile/cert9.db ]] || certutil -N -d "sql:$profile" --empty-password
            certutil -D -d "sql:$profile" -n quorbel-simulator 2>/dev/null || true
            certutil -A -d "sql:$profile" -n quorbel-simulator -t C,, -i "$(field ca)"
            # The proxy for https; the session file written every second (not
            # every 15), so that a login can be imported at once.
            cat >"$profile/user.js" <<EOF
user_pref("network.proxy.type", 1);
user_pref("network.proxy.ssl", "${proxy%:*}");
user_pref("network.proxy.ssl_port", ${proxy##*:});
user_pref("browser.sessionstore.interval", 1000);
user_pref("browser.shell.checkDefaultBrowser", false);
EOF
            "$program" --no-remote --profile "$profile" "$login" >/dev/null 2>&1 &
            ;;
    esac
    pids+=("$!")
    export XDG_CONFIG_HOME=$config
    cat >&2 <<EOF
$browser is open on the simulator's login page: log in there with any name
(keep the browser open), then import its session with "从浏览器导入登陆…" in the
window, or in a terminal with:
  XDG_CONFIG_HOME=$config build/quorbel-cli-demo --platform-info $info import --from $browser
EOF
fi

if [[ -z ${DISPLAY:-}${WAYLAND_DISPLAY:-} ]]; then
    echo "No display found: starting under a virtual X server (xvfb-run); nothing will be visible." >&2
    exec xvfb-run -a build/quorbel-demo "$info"
fi
build/quorbel-demo "$info"
