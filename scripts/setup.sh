#!/usr/bin/env bash
# Installs, on Debian 12, whatever building, running and testing Quorbel needs
# and the machine does not have yet. Uses sudo when not run as root.
set -euo pipefail

packages=(
    cmake g++ ninja-build pkg-config ccache
    qtbase5-dev qtwebengine5-dev libqt5svg5-dev   # Qt 5 widgets, network, test, the embedded browser, SVG icons
    nlohmann-json3-dev                            # JSON that keeps whole numbers, fractions and big ids apart
    libsqlite3-dev libssl-dev liblz4-dev libsecret-1-dev  # browsers' cookie stores: SQLite, AES, LZ4, the keyring
    chromium firefox-esr libnss3-tools            # the import test's real browsers (certutil trusts the simulator)
    gnome-keyring dbus libglib2.0-bin             # and a real keyring on a bus of its own (gdbus locks it)
    python3 openssl                               # the platform simulator
    fonts-wqy-zenhei                              # a CJK font, so the Chinese texts render
    qttranslations5-l10n                          # Qt's own texts (standard buttons, edit menus) in Chinese
    xvfb xauth                                    # a virtual display where there is no desktop
    dpkg-dev file                                 # the Debian package: its library dependencies (CPack)
    desktop-file-utils appstream x11-utils        # the package's checks: menu entry, software centre, window class
    clang libclang-rt-14-dev                      # libFuzzer and the sanitizers for scripts/fuzz.sh
    qt6-base-dev qt6-webengine-dev qt6-svg-dev    # the same program built with Qt 6 (-DQUORBEL_QT_MAJOR=6)
    qt6-5compat-dev qt6-translations-l10n         # Qt 6.4 decodes GBK/GB18030 only through its Qt 5 text codecs; its texts in Chinese
    scdoc                                         # the manual pages, built from doc/*.scd
    lintian                                       # the package's own check
    bash-completion zsh fish                      # Tab completion for quorbel-cli in each shell, and its test
    apprise                                       # pushes a run's report to phones and chats (and its test)
    dunst dbus-bin                                # the notification tests: a real notification service, dbus-monitor
    systemd                                       # the daily run: systemctl --user, systemd-analyze and its test
    at-spi2-core python3-pyatspi                  # the accessibility bus and a reader of it: what a screen reader meets
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
((${#missing[@]} == 0)) && exit 0

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
