#!/usr/bin/env bash
# Builds the Debian package of Quorbel: build-package/quorbel_<version>_<arch>.deb.
# It has a build folder of its own (a release build without tests), so that
# options given to build/ (sanitizers, say) never reach the package.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
dir=build-package
scripts/configure.sh "$dir" -DCMAKE_BUILD_TYPE=Release -DQUORBEL_TESTS=OFF
# The package's programs get Debian's hardening (fortified functions, stack
# protection, relocations read-only and bound at start), as dpkg-buildflags
# gives it; the optimisation stays the release build's. Set on every run, so
# that a folder configured before gets them too; build/ keeps its own flags.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CXXFLAGS_MAINT_STRIP="-g -O2"
cmake "$dir" -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$dir" -j2 --target packaged_programs
(cd "$dir" && cpack -G DEB)
deb=$(ls -t "$dir"/quorbel_*.deb | head -n1)
# Debian's own check: no error and no warning (as root it must be told it may run).
lintian --no-cfg --allow-root --fail-on error,warning "$deb"
echo
echo "Built $deb"
echo "Install it (as root, or with sudo):  apt install ./$deb"
