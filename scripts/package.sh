#!/usr/bin/env bash
# Builds the Debian packages of the window and the tool: installs what is
# missing, builds a release tree for /usr with Debian's hardening flags in
# build-deb/, and writes the three packages into build/package/:
# tandemvale_*.deb (the window), tandemvale-cli_*.deb (the tool, no Qt) and
# tandemvale-nautilus_*.deb (GNOME Files' menu). CPack makes them from the
# install rules' components; dpkg-shlibdeps (dpkg-dev) computes their
# dependencies from the binaries, with the help of file. A compiler launcher
# such as ccache is taken from CMAKE_CXX_COMPILER_LAUNCHER in the
# environment, as cmake does by itself.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tree="$root/build-deb"
out="$root/build/package"

"$root/scripts/bootstrap.sh" --packages-only dpkg-dev file

# What the package holds must not depend on the umask of whoever builds it.
umask 022
# The flags a Debian package is built with (stack protector, fortified
# functions, read-only relocations, immediate binding); the binaries are
# stripped, so no debug information.
cd "$root"  # dpkg-buildflags maps the sources' folder to "." from here
export DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CXXFLAGS_MAINT_STRIP=-g
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)

# The window's package holds it on Qt 5, whatever the tree was configured with
# before.
cmake -S "$root" -B "$tree" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DTANDEMVALE_QT=5 \
  -DTANDEMVALE_BUILD_TESTS=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
# Only what the packages hold: the benchmark would cost minutes for nothing
# (and cpack, with CMAKE_SKIP_INSTALL_ALL_DEPENDENCY, builds no more).
cmake --build "$tree" --parallel "$(nproc)" --target tandemvale tandemvale-cli tandemvale_package_docs
(cd "$tree" && cpack -G DEB)

rm -rf "$out"
mkdir -p "$out"
mv "$tree"/tandemvale*.deb "$out/"
for deb in "$out"/*.deb; do echo "Package: $deb"; done
