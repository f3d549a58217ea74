#!/usr/bin/env bash
# The Debian package as a user gets it: built from this build folder, unpacked,
# its file list, menu entry, software-centre description, copyright and
# changelog checked, lintian's verdict taken, and its launcher started from the unpacked tree, first against a stand-in program
# (where it runs the program, with what), then the real program: headless, and
# under a virtual X server where its window must carry the title and the class
# that the menu entry names.
#
# Usage: tst_package.sh BUILD_DIR SOURCE_DIR VERSION [EXTRA_PROGRAM...]
#   EXTRA_PROGRAM: further programs the package puts into usr/bin (e.g. quorbel-cli).
set -uo pipefail

build=$1 source=$2 version=$3
shift 3
extra_programs=("$@")

if ! command -v dpkg-deb >/dev/null; then
    echo "FAIL: dpkg-deb is missing, so no Debian package can be built or unpacked here (scripts/setup.sh installs it)"
    exit 1
fi
for tool in cpack desktop-file-validate appstreamcli lintian dpkg-parsechangelog Xvfb xwininfo xprop; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

failures=0
ok() { echo "ok - $*"; }
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
check() { # check DESCRIPTION COMMAND...
    local what=$1
    shift
    if "$@"; then ok "$what"; else fail "$what"; fi
}
die() {
    echo "FAIL: $*" >&2
    exit 1
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tst_package.XXXXXX") || die "no scratch folder"
chmod 755 "$scratch" # the unprivileged user's case reads the tree from here
started=()
cleanup() {
    local pid
    for pid in "${started[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
    # A launcher that ran the program as a child instead of becoming it leaves the
    # program behind: anything still running from the unpacked trees goes too.
    for pid in $(find /proc -maxdepth 2 -name exe -lname "$scratch/*" 2>/dev/null | cut -d/ -f3); do
        kill "$pid" 2>/dev/null
    done
    rm -rf "$scratch"
}
trap cleanup EXIT

# --- The package ------------------------------------------------------------
# Under an owner-only umask: the package's folders and files must come out
# as Debian wants them whoever builds it.
(umask 077 && exec cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/pkg") >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log" >&2; die "cpack could not build the package"; }
debs=("$scratch"/pkg/quorbel_"$version"_*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || die "expected one quorbel_${version}_<arch>.deb, found: ${debs[*]}"
deb=${debs[0]}
ok "package built: $(basename "$deb") ($(stat -c %s "$deb") bytes)"

field() { dpkg-deb -f "$deb" "$1"; }
check "package name quorbel" [ "$(field Package)" = quorbel ]
check "version $version" [ "$(field Version)" = "$version" ]
check "section net" [ "$(field Section)" = net ]
check "a maintainer with an address" grep -qE '^.+ <[^ >]+@[^ >]+>$' <<<"$(field Maintainer)"
depends=$(field Depends)
check "depends on a CJK font" grep -qF 'fonts-wqy-zenhei | fonts-noto-cjk' <<<"$depends"
# The Qt the program was built with: 5, or 6 in a Qt 6 build.
qt=$(grep -oE 'libQt[56]Core' <<<"$(ldd "$build/quorbel")" | head -1 | tr -dc 56)
check "depends on the SVG icon engine of Qt $qt" grep -qE "(^|, )libqt${qt}svg${qt}(,|$| )" <<<"$depends"
check "depends on the libraries found in the program (Qt WebEngine, libc)" \
    grep -qE "libqt${qt}webenginewidgets${qt} \(>=.*libc6 \(>=|libc6 \(>=.*libqt${qt}webenginewidgets${qt} \(>=" <<<"$depends"
description=$(field Description)
check "description in English and Chinese" \
    bash -c 'grep -q "Taobao" <<<"$1" && grep -q "淘宝试用" <<<"$1"' _ "$description"

root=$scratch/root
dpkg-deb -x "$deb" "$root" || die "dpkg-deb -x failed"

# The one menu entry names the application id that everything else shares.
entries=("$root"/usr/share/applications/*.desktop)
[[ ${#entries[@]} -eq 1 && -f ${entries[0]} ]] || die "expected one menu entry, found: ${entries[*]}"
desktop=${entries[0]}
app_id=$(basename "$desktop" .desktop)
metainfo=$root/usr/share/metainfo/$app_id.metainfo.xml
[[ $app_id =~ ^[a-z]+(\.[a-z][a-z0-9]*)+\.[A-Za-z][A-Za-z0-9]*$ ]] || fail "application id $app_id is not reverse-DNS"

expected=(
    ./usr/bin/quorbel
    ./usr/lib/quorbel/quorbel
    ./usr/share/man/man1/quorbel.1.gz
    ./usr/share/doc/quorbel/copyright
    ./usr/share/doc/quorbel/changelog.gz
    "./usr/share/applications/$app_id.desktop"
    "./usr/share/icons/hicolor/scalable/apps/$app_id.svg"
    "./usr/share/metainfo/$app_id.metainfo.xml"
)
for program in "${extra_programs[@]}"; do
    [[ -n $program ]] && expected+=("./usr/bin/$program" "./usr/share/man/man1/$program.1.gz")
    [[ $program == quorbel-cli ]] && expected+=(
        ./usr/share/bash-completion/completions/quorbel-cli
        ./usr/share/zsh/vendor-completions/_quorbel-cli
        ./usr/share/fish/vendor_completions.d/quorbel-cli.fish
    )
done
for icon in "$source"/resouses/*.svg; do expected+=("./usr/lib/quorbel/resouses/$(basename "$icon")"); done
actual=$(cd "$root" && find . ! -type d | LC_ALL=C sort)
wanted=$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)
if [[ $actual == "$wanted" ]]; then
    ok "file list: ${#expected[@]} files, nothing of the demo, simulator, tests or benchmarks"
else
    fail "file list differs (- expected, + packaged):"
    diff <(echo "$wanted") <(echo "$actual") | grep '^[<>]' | sed 's/^</-/; s/^>/+/' >&2
fi
for icon in "$source"/resouses/*.svg; do
    cmp -s "$icon" "$root/usr/lib/quorbel/resouses/$(basename "$icon")" ||
        fail "window icon $(basename "$icon") differs from resouses/"
done
check "menu icon is the program's own resouses/app.svg" \
    cmp -s "$source/resouses/app.svg" "$root/usr/share/icons/hicolor/scalable/apps/$app_id.svg"
check "launcher and program are executable" \
    test -x "$root/usr/bin/quorbel" -a -x "$root/usr/lib/quorbel/quorbel"
check "launcher is plain POSIX sh (dash -n)" dash -n "$root/usr/bin/quorbel"
check "no absolute install prefix in the launcher" bash -c '! grep -qE "(^|[=\"])/usr/" "$1"' _ "$root/usr/bin/quorbel"

# --- Menu entry and software-centre description -----------------------------
validation=$(desktop-file-validate "$desktop" 2>&1)
status=$?
# Hints (two main categories: Network and Utility) are not faults.
if ((status == 0)) && ! grep -qE 'error|warning' <<<"$validation"; then
    ok "desktop-file-validate"
else
    fail "desktop-file-validate: $validation"
fi
entry() { sed -n "s/^$1=//p" "$desktop"; }
check "entry: Name, Name[zh_CN], Comment in both languages" \
    test -n "$(entry Name)" -a -n "$(entry 'Name\[zh_CN\]')" -a -n "$(entry Comment)" -a -n "$(entry 'Comment\[zh_CN\]')"
check "entry: Categories=Network;Utility;" [ "$(entry Categories)" = "Network;Utility;" ]
check "entry: Exec runs the launcher" [ "$(entry Exec)" = quorbel ]
check "entry: Icon is the application id" [ "$(entry Icon)" = "$app_id" ]
wm_class=$(entry StartupWMClass)
[[ -n $wm_class ]] || fail "entry: no StartupWMClass"

if validation=$(appstreamcli validate --no-net "$metainfo" 2>&1); then
    ok "appstreamcli validate --no-net"
else
    fail "appstreamcli validate --no-net: $validation"
fi
xml() { tr -d '\n' <"$metainfo" | grep -oE "$1" | head -n1; }
check "metainfo: id, launchable and binary agree with the entry" [ \
    "$(xml '<id>[^<]*</id>')|$(xml '<launchable type="desktop-id">[^<]*<')|$(xml '<binary>[^<]*<')" = \
    "<id>$app_id</id>|<launchable type=\"desktop-id\">$app_id.desktop<|<binary>quorbel<" ]
check "metainfo: release $version" test -n "$(xml "<release version=\"$version\" date=\"[0-9-]+\"")"
# The project publishes no home page and no screenshot: no address of one is made up.
check "metainfo: no home page or screenshot address" test -z "$(xml '<url[ >]|<image[ >]')"
check "metainfo: content rating" test -n "$(xml '<content_rating type="oars-1\.1">')"
check "control: no Homepage field" test -z "$(field Homepage)"

# --- Copyright, changelog, lintian ------------------------------------------
copyright=$root/usr/share/doc/quorbel/copyright
check "copyright: Debian's machine-readable format" \
    test "$(head -n1 "$copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
# The licence of the project's own files is the one the software centre is told.
own_license=$(sed -n '/^Files: \*$/,/^$/s/^License: //p' "$copyright")
check "copyright: the project's files under the metainfo's licence ($own_license)" \
    test -n "$own_license" -a "<project_license>$own_license</project_license>" = "$(xml '<project_license>[^<]*</project_license>')"
zcat "$root/usr/share/doc/quorbel/changelog.gz" >"$scratch/changelog" || fail "changelog.gz is not gzip"
release_day=$(xml "<release version=\"$version\" date=\"[0-9-]+\"" | grep -oE '[0-9]{4}-[0-9]{2}-[0-9]{2}')
changelog_day=$(date -u -d "$(dpkg-parsechangelog -l "$scratch/changelog" -SDate)" +%F)
check "changelog: its newest entry is version $version of the metainfo's release day ($release_day)" \
    test "$(dpkg-parsechangelog -l "$scratch/changelog" -SVersion)|$changelog_day" = "$version|$release_day"

# Debian's own check: no error and no warning; informational and pedantic
# notes are shown, not counted. Overrides, each with its reason, ship in the
# package (usr/share/lintian/overrides/quorbel). As root lintian wants to be told.
lintian --no-cfg --allow-root --display-info --pedantic --fail-on error,warning "$deb" >"$scratch/lintian.log" 2>&1
status=$?
notes=$(grep -cE '^[IP]: ' "$scratch/lintian.log")
if ((status == 0)) && ! grep -qE '^[EW]: ' "$scratch/lintian.log"; then
    ok "lintian: no error or warning ($notes informational or pedantic notes)"
else
    fail "lintian (exit $status):"
    cat "$scratch/lintian.log" >&2
fi

# --- The launcher, against a stand-in program -------------------------------
# A copy of the tree whose program only writes down where it ran and with what.
stub=$scratch/stub
cp -a "$root" "$stub"
cat >"$stub/usr/lib/quorbel/quorbel" <<'EOF'
#!/bin/sh
{
    printf 'cwd=%s\n' "$(pwd -P)"
    printf 'sandbox=%s\n' "${QTWEBENGINE_DISABLE_SANDBOX-unset}"
    for a in "$@"; do printf 'arg=[%s]\n' "$a"; done
} >"$STUB_OUT"
EOF
stub_icons=$(realpath "$stub/usr/lib/quorbel/resouses")
# run_stub OUT ENV... -- ARGS...: runs the stand-in's launcher with a clean environment.
run_stub() {
    local out=$1
    shift
    local env=()
    while [[ $1 != -- ]]; do env+=("$1"); shift; done
    shift
    rm -f "$out"
    env -i PATH=/usr/bin:/bin STUB_OUT="$out" "${env[@]}" "$stub/usr/bin/quorbel" "$@" 2>"$out.err"
}
line() { sed -n "s/^$2=//p" "$1"; }
mode() { stat -c %a "$1"; }

s=$scratch/s1
mkdir -p "$s/home"
run_stub "$s/out" HOME="$s/home" XDG_DATA_HOME="$s/xdg/data" -- "two words" "" '$HOME' -platform offscreen
folder=$s/xdg/data/quorbel
check "first start: folder made 0700, missing parents too" \
    test "$(mode "$folder")|$(mode "$s/xdg")|$(mode "$s/xdg/data")" = "700|700|700"
check "first start: resouses links to the installed icons" test "$(readlink "$folder/resouses")" = "$stub_icons"
check "first start: icons reachable from the folder" test -f "$folder/resouses/app.svg"
check "program runs in the folder" test "$(line "$s/out" cwd)" = "$(realpath "$folder")"
check "arguments passed on unchanged" test "$(grep '^arg=' "$s/out" | tr '\n' '|')" = \
    'arg=[two words]|arg=[]|arg=[$HOME]|arg=[-platform]|arg=[offscreen]|'
check "nothing but the icons link made in the folder" test "$(ls -A "$folder")" = resouses

# A link left by an installation elsewhere (or dangling) is renewed; a folder
# others may enter is made owner-only, and the user told once.
chmod 750 "$folder"
ln -sfn /nonexistent/resouses "$folder/resouses"
run_stub "$s/out" HOME="$s/home" XDG_DATA_HOME="$s/xdg/data" --
check "a link to elsewhere is renewed" test "$(readlink "$folder/resouses")" = "$stub_icons"
check "a folder of mode 750 is made 0700, the user told" \
    test "$(mode "$folder")" = 700 -a "$(grep -c "$folder" "$s/out.err")" = 1 -a -s "$s/out"
run_stub "$s/out" HOME="$s/home" XDG_DATA_HOME="$s/xdg/data" --
check "told once: the next start says nothing of it" test "$(grep -c "$folder" "$s/out.err")" = 0 -a -s "$s/out"
# The folder a link to one elsewhere (a data disk, say): that one is made owner-only, once.
mv "$folder" "$s/elsewhere"
chmod 755 "$s/elsewhere"
ln -s "$s/elsewhere" "$folder"
run_stub "$s/out" HOME="$s/home" XDG_DATA_HOME="$s/xdg/data" --
run_stub "$s/out2" HOME="$s/home" XDG_DATA_HOME="$s/xdg/data" --
check "a folder reached through a link: made 0700 and told, once" test "$(mode "$s/elsewhere")" = 700 \
    -a "$(grep -c "$folder" "$s/out.err")|$(grep -c "$folder" "$s/out2.err")" = "1|0" -a -s "$s/out2"
rm "$folder"
mv "$s/elsewhere" "$folder"

# A real folder (or file) of that name is the user's: kept as it is.
rm "$folder/resouses"
mkdir "$folder/resouses"
echo mine >"$folder/resouses/app.svg"
run_stub "$s/out" HOME="$s/home" XDG_DATA_HOME="$s/xdg/data" --
check "a user's own resouses folder is kept" test ! -L "$folder/resouses" -a "$(cat "$folder/resouses/app.svg")" = mine
rm -r "$folder/resouses"
echo mine >"$folder/resouses"
run_stub "$s/out" HOME="$s/home" XDG_DATA_HOME="$s/xdg/data" --
check "a file named resouses is kept, the program still starts, the user is told" \
    test "$(cat "$folder/resouses")" = mine -a -s "$s/out" -a -s "$s/out.err"

# XDG_DATA_HOME unset, empty or relative: ~/.local/share.
for value in unset "" relative/path; do
    s=$scratch/s-${value//\//_}
    mkdir -p "$s/home"
    if [[ $value == unset ]]; then run_stub "$s/out" HOME="$s/home" --; else
        run_stub "$s/out" HOME="$s/home" XDG_DATA_HOME="$value" --
    fi
    check "XDG_DATA_HOME ${value:-empty}: ~/.local/share/quorbel" \
        test "$(line "$s/out" cwd)" = "$(realpath "$s/home/.local/share/quorbel" 2>/dev/null)"
done

# Started through a link from elsewhere (a user's ~/bin), it still finds its tree.
s=$scratch/s-link
mkdir -p "$s/home/bin"
ln -s "$stub/usr/bin/quorbel" "$s/home/bin/quorbel"
rm -f "$s/out"
env -i PATH=/usr/bin:/bin STUB_OUT="$s/out" HOME="$s/home" "$s/home/bin/quorbel" 2>/dev/null
check "started through a link: finds the program and icons" \
    test -s "$s/out" -a "$(readlink "$s/home/.local/share/quorbel/resouses")" = "$stub_icons"

# Nowhere to make the folder: one message, no program.
s=$scratch/s-fail
mkdir -p "$s"
echo >"$s/xdg"
run_stub "$s/out" HOME="$s" XDG_DATA_HOME="$s/xdg/data" --
status=$?
check "folder cannot be made: exit 1, a message, the program not started" \
    test "$status" = 1 -a ! -e "$s/out" -a -n "$(grep -F "$s/xdg/data/quorbel" "$s/out.err")"

# The browser's sandbox is switched off for root only, and an explicit choice is kept.
s=$scratch/s-sandbox
mkdir -p "$s/home"
if (($(id -u) == 0)); then
    run_stub "$s/out" HOME="$s/home" --
    check "as root: sandbox off, with a warning" test "$(line "$s/out" sandbox)" = 1 -a -s "$s/out.err"
    run_stub "$s/out" HOME="$s/home" QTWEBENGINE_DISABLE_SANDBOX= --
    check "as root: an explicit QTWEBENGINE_DISABLE_SANDBOX is kept" test "$(line "$s/out" sandbox)" = ""
    # An ordinary user, in a home of its own.
    mkdir "$s/nobody"
    touch "$s/out" && chown nobody "$s/nobody" "$s/out"
    setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups \
        env -i PATH=/usr/bin:/bin STUB_OUT="$s/out" HOME="$s/nobody" "$stub/usr/bin/quorbel" 2>"$s/out.err"
    check "as an ordinary user: sandbox left on, no warning, folder its own and 0700" test \
        "$(line "$s/out" sandbox)|$(stat -c '%U %a' "$s/nobody/.local/share/quorbel")" = "unset|nobody 700" \
        -a ! -s "$s/out.err"
else
    run_stub "$s/out" HOME="$s/home" --
    check "as an ordinary user: sandbox left on" test "$(line "$s/out" sandbox)" = unset
fi

# --- An installation to a prefix in the user's home -------------------------
# cmake --install to ~/.local beside the package: the per-user folder
# (~/.local/share/quorbel) and the installed files never share a path, in
# either order, and an install never writes through the folder's icons link.
install_to() { # install_to PREFIX: this build's install rules, the program replaced by the stand-in
    cmake --install "$build" --prefix "$1" >"$1.log" 2>&1 || { cat "$1.log" >&2; return 1; }
    cp "$stub/usr/lib/quorbel/quorbel" "$1/lib/quorbel/quorbel"
}
s=$scratch/s-prefix
mkdir -p "$s/home"
run_stub "$s/out" HOME="$s/home" -- # the package's launcher, used once
folder=$s/home/.local/share/quorbel
package_icons=$(readlink "$folder/resouses") # the package's icons, as the folder reaches them
for icon in "$package_icons"/*.svg; do echo "the package's own" >"$icon"; done
if install_to "$s/home/.local"; then
    ok "cmake --install to ~/.local after the package's launcher ran"
    check "the install wrote nothing into the package's files through the icons link" \
        test "$(cat "$package_icons"/*.svg | sort -u)" = "the package's own"
    check "the install put nothing into the per-user folder" test "$(ls -A "$folder")|$(mode "$folder")" = "resouses|700"
    env -i PATH=/usr/bin:/bin STUB_OUT="$s/out" HOME="$s/home" "$s/home/.local/bin/quorbel" 2>"$s/out.err"
    check "the installed launcher: the same folder, its link renewed to the installed icons" test \
        "$(line "$s/out" cwd)|$(readlink "$folder/resouses")" = "$(realpath "$folder")|$(realpath "$s/home/.local/lib/quorbel/resouses")" \
        -a -f "$folder/resouses/app.svg"
else
    fail "cmake --install to ~/.local"
fi
# Another user installs first: the folder is still the launcher's to make, owner-only.
s=$scratch/s-prefix-first
mkdir -p "$s/home"
if install_to "$s/home/.local"; then
    check "install first: no per-user folder made by the install" test ! -e "$s/home/.local/share/quorbel"
    env -i PATH=/usr/bin:/bin STUB_OUT="$s/out" HOME="$s/home" "$s/home/.local/bin/quorbel" 2>"$s/out.err"
    check "install first: the launcher makes the folder 0700 with the icons link" test \
        "$(mode "$s/home/.local/share/quorbel")|$(readlink "$s/home/.local/share/quorbel/resouses")" = \
        "700|$(realpath "$s/home/.local/lib/quorbel/resouses")"
    # A per-user folder that would be the installed one: refused, nothing made, nothing run.
    env -i PATH=/usr/bin:/bin STUB_OUT="$s/out2" HOME="$s/home" XDG_DATA_HOME="$s/home/.local/lib" \
        "$s/home/.local/bin/quorbel" 2>"$s/out2.err"
    status=$?
    check "a per-user folder inside the installation: exit 1, a message, the program not started" \
        test "$status" = 1 -a ! -e "$s/out2" -a -n "$(grep -F "$s/home/.local/lib/quorbel" "$s/out2.err")" \
        -a ! -e "$s/home/.local/lib/quorbel/resouses/resouses"
else
    fail "cmake --install to a fresh ~/.local"
fi

# --- The launcher, with the real program ------------------------------------
real=$scratch/real
mkdir -p "$real/home"
program=$(realpath "$root/usr/lib/quorbel/quorbel")
folder=$real/xdg/quorbel
# wait_program PID: the launcher has become the program (same process) and it keeps running.
wait_program() {
    local pid=$1
    for _ in $(seq 100); do
        [[ $(readlink "/proc/$pid/exe" 2>/dev/null) == "$program" ]] && break
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.1
    done
    sleep 2
    kill -0 "$pid" 2>/dev/null && [[ $(readlink "/proc/$pid/exe") == "$program" ]]
}
stop() {
    kill "$1" 2>/dev/null
    wait "$1" 2>/dev/null
}
real_env=(HOME="$real/home" XDG_DATA_HOME="$real/xdg" QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu QT_QUICK_BACKEND=software)

env -u DISPLAY -u WAYLAND_DISPLAY "${real_env[@]}" QT_QPA_PLATFORM=offscreen \
    "$root/usr/bin/quorbel" >"$real/first.log" 2>&1 &
pid=$!
started+=("$pid")
if wait_program "$pid"; then
    ok "offscreen start: the program runs (pid $pid, launcher replaced by it)"
    check "offscreen start: in the folder, made 0700 with the icons reachable" \
        test "$(readlink "/proc/$pid/cwd")|$(mode "$folder")" = "$(realpath "$folder")|700" -a -f "$folder/resouses/app.svg"
else
    fail "offscreen start: the launcher did not turn into the program, or the program stopped; its output:"
    cat "$real/first.log" >&2
fi
stop "$pid"

# Second start, under a virtual X server, with the user's settings and session in place.
printf '[保留]\n关键词 = 面膜,精华\n开关 = 2\n\n[排除]\n关键词 = 小样\n开关 = 0\n\n[排序]\n方式 = -3\n\n' >"$folder/config.ini"
printf '[{"name":"cookie2","value":"a1b2"}]' >"$folder/cookie.txt"
chmod 600 "$folder/cookie.txt"
touch -d '2020-01-01 00:00' "$folder/config.ini" "$folder/cookie.txt"
before=$(cd "$folder" && sha256sum config.ini cookie.txt && stat -c '%n %a %s %Y' config.ini cookie.txt)

Xvfb -displayfd 9 -nolisten tcp -screen 0 1280x1024x24 9>"$real/display" 2>"$real/xvfb.log" &
started+=("$!")
for _ in $(seq 100); do [[ -s $real/display ]] && break; sleep 0.1; done
display=:$(cat "$real/display")
[[ $display != : ]] || die "Xvfb did not start: $(cat "$real/xvfb.log")"
env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY DISPLAY="$display" "${real_env[@]}" \
    "$root/usr/bin/quorbel" >"$real/second.log" 2>&1 &
pid=$!
started+=("$pid")
title="Quorbel Beta $version"
window=
for _ in $(seq 300); do
    window=$(xwininfo -display "$display" -root -tree 2>/dev/null | grep -F "\"$title\": (" | awk '{print $1}' | head -n1)
    [[ -n $window ]] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if [[ -n $window ]]; then
    ok "X start: window \"$title\" shown"
    props=$(xprop -display "$display" -id "$window" WM_CLASS _NET_WM_PID)
    class=$(sed -n 's/^WM_CLASS(STRING) = "[^"]*", "\([^"]*\)"$/\1/p' <<<"$props")
    check "X start: the window's class \"$class\" is the entry's StartupWMClass \"$wm_class\"" \
        test -n "$class" -a "$class" = "$wm_class"
    check "X start: the window belongs to the process the launcher became" \
        test "$(sed -n 's/^_NET_WM_PID(CARDINAL) = //p' <<<"$props")" = "$pid"
else
    fail "X start: no window \"$title\"; the program's output:"
    cat "$real/second.log" >&2
fi
stop "$pid"
after=$(cd "$folder" && sha256sum config.ini cookie.txt && stat -c '%n %a %s %Y' config.ini cookie.txt)
check "second start: config.ini and cookie.txt kept byte for byte, mode and time" test "$before" = "$after"

if ((failures)); then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "all checks passed"
