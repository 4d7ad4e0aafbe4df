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
    python3 iproute2 fuse3 openssh-server openssh-client openssh-sftp-server sshfs samba smbnetfs
    gvfs-backends gvfs-fuse libglib2.0-bin dbus-daemon)

# What the Windows program's build and its tests under Wine need besides.
VELKAR_WINDOWS_PACKAGES=(g++-mingw-w64-i686 g++-mingw-w64-x86-64-posix mingw-w64-tools wine64
    msitools fonts-liberation)

# What the other stages of .ci/run install besides (the Norwegian run, the Debian package's check,
# Qt for Windows, the Windows installer's and installed program's checks): .ci/run installs them
# all at once before Qt for Windows starts building beside the Linux stages.
VELKAR_CI_PACKAGES=(locales lintian desktop-file-utils dpkg-dev file patch qt6-base-dev-tools wixl
    msitools xdotool x11-utils x11-apps)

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
    # Waits for another apt-get of the same run (CI builds Qt for Windows beside the Linux stages).
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends \
        -o DPkg::Lock::Timeout=600 "${missing[@]}"
}

# "95 s (1 min 35 s)"
velkar_duration() {
    local seconds="$1"
    if [ "$seconds" -lt 60 ]; then
        echo "$seconds s"
    else
        echo "$seconds s ($((seconds / 60)) min $((seconds % 60)) s)"
    fi
}

# Runs one stage of the test loop (a command or a function of this file) and prints its wall
# time. When VELKAR_STAGE_TIMES names a file, the stage's name, seconds and exit code are added
# to it for .ci/run's summary. The stage runs in a subshell of its own with errexit on: a
# function's failing step stops the stage, which it would not if called behind `||`.
velkar_stage() {
    local name="$1"
    shift
    local started=$SECONDS status
    echo "=== $name"
    set +e
    (
        set -e
        "$@"
    )
    status=$?
    set -e
    local took=$((SECONDS - started))
    local outcome=""
    [ "$status" -eq 0 ] || outcome=", failed (exit code $status)"
    echo "=== $name: $(velkar_duration "$took")$outcome"
    if [ -n "${VELKAR_STAGE_TIMES:-}" ]; then
        printf '%s\t%s\t%s\n' "$name" "$took" "$status" >>"$VELKAR_STAGE_TIMES"
    fi
    return "$status"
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
