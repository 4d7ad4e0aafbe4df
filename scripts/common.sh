# shellcheck shell=bash
# Shared by the project's scripts: installs what the build needs when it is missing (Debian 12),
# configures and builds the project in build/, and sets up Wine prefixes for the Windows parts.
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

# The wine64 loader: WINE64 when set, else the one on the path, else Debian's (Debian keeps it
# out of the path).
velkar_wine64() {
    echo "${WINE64:-$(command -v wine64 || echo /usr/lib/wine/wine64)}"
}

# The wineserver of that loader: the one beside it, else the one on the path.
velkar_wineserver() {
    local beside
    beside="$(dirname "$(velkar_wine64)")/wineserver"
    if [ -x "$beside" ]; then echo "$beside"; else command -v wineserver; fi
}

# The program's version, as CMakeLists.txt declares it ("1.0.12").
velkar_version() {
    local version
    version="$(sed -n 's/^project(Velkar VERSION \([0-9.]*\).*/\1/p' "$VELKAR_ROOT/CMakeLists.txt")"
    [ -n "$version" ] || { echo "no version in $VELKAR_ROOT/CMakeLists.txt" >&2; return 1; }
    echo "$version"
}

# The mingw-w64 runtime DLLs that the Windows program needs beside it, one path a line, as the
# compiler finds them: their folder moves with each gcc release.
velkar_mingw_runtime() {
    local dll found
    for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
        # The compiler prints the bare name when it does not find the file.
        found="$(x86_64-w64-mingw32-g++-posix -print-file-name="$dll" 2>/dev/null)" || found=""
        if [ "$found" = "$dll" ] || ! found="$(realpath -e "$found" 2>/dev/null)"; then
            echo "x86_64-w64-mingw32-g++-posix does not find $dll" \
                "(Debian: g++-mingw-w64-x86-64-posix)" >&2
            return 1
        fi
        echo "$found"
    done
}

# A new Wine prefix in FOLDER for the scripts' and tests' own use, and the environment of the
# Wine programs run in it (exported into the caller's shell, so not to be called in a subshell):
#
#   velkar_new_wine_prefix FOLDER [--display]
#
# The environment is velkar_wine_environment's. Without --display the prefix gets the null display
# driver: its programs draw offscreen or only use hidden windows, and run without an X server;
# --display keeps Wine's X11 driver, for a program shown on $DISPLAY. Ends with the prefix's
# processes gone. Wine's first start of a prefix has failed once in a few hundred runs on a loaded
# machine (a tool of the new prefix that would not start): a second try on an emptied folder tells
# that apart from a real fault, which fails both times and shows wineboot's output.
velkar_new_wine_prefix() {
    local folder="$1" display="${2:-}"
    [ -z "$display" ] || [ "$display" = --display ] || {
        echo "velkar_new_wine_prefix: unknown option $display" >&2
        return 2
    }
    # A failed try empties the folder: it must be a new one.
    if [ -e "$folder" ] && [ -n "$(ls -A "$folder")" ]; then
        echo "velkar_new_wine_prefix: $folder is not empty" >&2
        return 1
    fi
    velkar_wine_environment "$folder"
    local attempt log
    log="$(mktemp)"
    for attempt in 1 2; do
        if velkar_boot_wine_prefix "$display" >"$log" 2>&1; then
            rm -f "$log"
            return 0
        fi
        echo "Creating the Wine prefix $WINEPREFIX failed (attempt $attempt):" >&2
        sed 's/^/  /' "$log" >&2
        velkar_end_wine_prefix
        rm -rf "$WINEPREFIX"
    done
    rm -f "$log"
    return 1
}

# The environment of the Wine programs run in the prefix FOLDER, exported: Wine stays quiet,
# fetches no Mono or Gecko installer (nothing here needs them) and writes no menu entries or file
# associations into the user's desktop (winemenubuilder).
velkar_wine_environment() {
    export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
    WINEPREFIX="$(realpath -m "$1")"
}

# wineboot in $WINEPREFIX, the null display driver unless "--display", and a wait until the
# prefix's processes are gone; whether the tools that the scripts and tests run are there.
velkar_boot_wine_prefix() {
    local wine64 wineserver
    wine64="$(velkar_wine64)"
    wineserver="$(velkar_wineserver)"
    mkdir -p "$WINEPREFIX"
    "$wine64" wineboot -i || return 1
    if [ "$1" != --display ]; then
        "$wine64" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null || return 1
    fi
    # The desktop process that wineboot started keeps the driver it found; the next one reads the
    # setting.
    "$wineserver" -w || return 1
    local tool
    for tool in regsvr32.exe msiexec.exe reg.exe cmd.exe; do
        [ -f "$WINEPREFIX/drive_c/windows/system32/$tool" ] ||
            { echo "the prefix has no $tool: Wine did not set it up"; return 1; }
    done
}

# Ends the wineserver of $WINEPREFIX, and with it every process of the prefix, and waits until
# it is gone.
velkar_end_wine_prefix() {
    local wineserver
    wineserver="$(velkar_wineserver)"
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -w 2>/dev/null || true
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
