#include "common/ProcessIdentity.h"

#include <cstdlib>

#include <windows.h>

namespace velkar::process {
namespace {

constexpr qint64 kStartToleranceMs = 2000;
// FILETIME counts 100 ns steps from 1601; the epoch lies this many milliseconds later.
constexpr qint64 kEpochAfter1601Ms = 11644473600000LL;

qint64 startedMs(HANDLE process) {
    FILETIME created{};
    FILETIME exited{};
    FILETIME kernel{};
    FILETIME user{};
    if (!::GetProcessTimes(process, &created, &exited, &kernel, &user))
        return 0;
    const qint64 steps =
        (static_cast<qint64>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    return steps / 10000 - kEpochAfter1601Ms;
}

} // namespace

Identity current() {
    return {static_cast<qint64>(::GetCurrentProcessId()), startedMs(::GetCurrentProcess())};
}

bool running(const Identity& identity) {
    if (identity.id <= 0)
        return false;
    const HANDLE process =
        ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(identity.id));
    if (process == nullptr)
        return ::GetLastError() == ERROR_ACCESS_DENIED; // it exists, but is not ours to look at
    DWORD exitCode = 0;
    const bool active = ::GetExitCodeProcess(process, &exitCode) && exitCode == STILL_ACTIVE;
    const qint64 started = startedMs(process);
    ::CloseHandle(process);
    if (!active)
        return false;
    if (started == 0 || identity.startedMs == 0)
        return true;
    return std::abs(started - identity.startedMs) <= kStartToleranceMs;
}

} // namespace velkar::process
