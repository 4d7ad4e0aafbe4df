# Shared by the start and test scripts: installs what the build needs when it is missing
# (Debian 12), then configures and builds the project in build/.
set -euo pipefail

VELKAR_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
VELKAR_BUILD="${VELKAR_BUILD:-$VELKAR_ROOT/build}"

# What the program needs to build and run, and what the tests need besides: a real X server with
# a window manager, mingw-w64 and Wine for the dock host, and Python to read the host's version
# resource.
VELKAR_PACKAGES=(g++ cmake ninja-build qt6-base-dev qt6-qpa-plugins fonts-liberation)
VELKAR_TEST_PACKAGES=(xvfb openbox g++-mingw-w64-i686 g++-mingw-w64-x86-64 mingw-w64-tools wine64
    python3)

# What the Windows program's build and its tests under Wine need besides.
VELKAR_WINDOWS_PACKAGES=(g++-mingw-w64-i686 g++-mingw-w64-x86-64-posix mingw-w64-tools wine64
    msitools fonts-liberation)

# The wine64 loader (Debian keeps it out of the path).
velkar_wine64() {
    command -v wine64 || echo /usr/lib/wine/wine64
}

velkar_install_missing() {
    local missing=()
    for package in "${VELKAR_PACKAGES[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends \
        "${missing[@]}"
}

# The headers of a Windows program as objdump -p prints them: plain binutils reads both PE formats,
# the mingw-w64 one is the fallback.
velkar_pe_headers() {
    local objdump
    objdump="$(command -v objdump || command -v x86_64-w64-mingw32-objdump)" || return 1
    "$objdump" -p "$1"
}

velkar_configure() {
    cmake -S "$VELKAR_ROOT" -B "$VELKAR_BUILD" -G Ninja "$@"
}

velkar_build() {
    velkar_configure "$@"
    cmake --build "$VELKAR_BUILD"
}

# Runs CTest in a build folder offscreen, with HOME and the XDG folders in a temporary folder so
# no test touches a real user's settings or files.
velkar_run_tests() {
    local build="$1"
    shift
    local sandbox
    sandbox="$(mktemp -d)"
    local status=0
    (
        export HOME="$sandbox" XDG_CONFIG_HOME="$sandbox/.config" \
            XDG_DATA_HOME="$sandbox/.local/share" XDG_CACHE_HOME="$sandbox/.cache" \
            XDG_RUNTIME_DIR="$sandbox/runtime" QT_QPA_PLATFORM=offscreen
        mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
        ctest --test-dir "$build" --output-on-failure "$@"
    ) || status=$?
    rm -rf "$sandbox"
    return $status
}
