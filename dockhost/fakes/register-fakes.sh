#!/usr/bin/env bash
# Registers the test controls (velkar-fake-controls.dll) in a Wine prefix, creating the prefix
# first when it does not exist yet.
#
#   dockhost/fakes/register-fakes.sh PREFIX DLLPATH
#
# With VELKAR_FAKE_OTHER_ARCH naming the other architecture's build of the DLL (a Unix path),
# that file is registered as the classes VelkarFake.OtherArch (in this DLL's registry view) and
# VelkarFake.OtherView (in the other view only); the DLL also registers classes whose server is
# missing or misses a DLL (dockhost/fakes/Server.cpp).
#
# A new prefix gets the null display driver: the host and the controls only use hidden windows,
# and tests run without an X server. Set WINE64 to the wine64 loader if it is not on the path
# or in /usr/lib/wine. Leaves the prefix's wineserver running; end it with
# `WINEPREFIX=PREFIX wineserver -k`.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/common.sh"

if [ $# -ne 2 ]; then
    echo "usage: $0 PREFIX DLLPATH" >&2
    exit 2
fi
prefix="$(realpath -m "$1")"
dll="$(realpath "$2")"

wine64="$(velkar_wine64)"
[ -x "$wine64" ] || { echo "$0: wine64 not found (set WINE64)" >&2; exit 1; }

if [ -f "$prefix/system.reg" ]; then
    velkar_wine_environment "$prefix"
else
    velkar_new_wine_prefix "$prefix"
fi
[ -f "$prefix/drive_c/windows/system32/regsvr32.exe" ] || {
    echo "$0: the prefix $prefix has no regsvr32.exe: Wine did not set it up" >&2
    exit 1
}
"$wine64" regsvr32 /s "$dll"
