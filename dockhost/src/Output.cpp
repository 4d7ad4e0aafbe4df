#include "Output.h"

#include <windows.h>

namespace dock {

namespace {

CRITICAL_SECTION g_lock;
HANDLE g_protocol = nullptr;

} // namespace

void startOutput() {
    InitializeCriticalSection(&g_lock);
    g_protocol = GetStdHandle(STD_OUTPUT_HANDLE);
}

void writeLine(const std::string& line) {
    // WriteFile, not stdio: no CR is added, and the line leaves at once. A pipe takes a long
    // line in parts; the lock keeps another thread's line from landing between them.
    const std::string text = line + "\n";
    EnterCriticalSection(&g_lock);
    DWORD written = 0;
    for (size_t done = 0; done < text.size(); done += written)
        if (!WriteFile(g_protocol, text.data() + done, static_cast<DWORD>(text.size() - done),
                       &written, nullptr) ||
            written == 0)
            break; // nobody reads any more; the end of input will follow
    LeaveCriticalSection(&g_lock);
}

} // namespace dock
