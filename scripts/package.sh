#!/usr/bin/env bash
# Builds the Debian package of Quorbel: build-package/quorbel_<version>_<arch>.deb.
# It has a build folder of its own (a release build without tests), so that
# options given to build/ (sanitizers, say) never reach the package.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
dir=build-package
scripts/configure.sh "$dir" -DCMAKE_BUILD_TYPE=Release -DQUORBEL_TESTS=OFF
cmake --build "$dir" -j2 --target packaged_programs
(cd "$dir" && cpack -G DEB)
deb=$(ls -t "$dir"/quorbel_*.deb | head -n1)
echo
echo "Built $deb"
echo "Install it (as root, or with sudo):  apt install ./$deb"
