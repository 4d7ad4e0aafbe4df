#include "Output.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace dock {

namespace {

CRITICAL_SECTION g_lock;
HANDLE g_protocol = nullptr;

} // namespace

// The protocol keeps a handle of its own to the original standard output; the process's
// standard output, the handle and the C runtime's descriptor 1 (which controls built against the
// same runtime share), goes to standard error. What a control prints then lands among the free
// text and never inside a line.
void startOutput() {
    InitializeCriticalSection(&g_lock);
    const HANDLE process = GetCurrentProcess();
    const HANDLE original = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!DuplicateHandle(process, original, process, &g_protocol, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
        // Without a handle of its own the protocol must keep the original: nothing is moved.
        g_protocol = original;
        std::fprintf(stderr,
                     "velkar-dock: standard output not duplicated (%lu); what a control "
                     "prints may break the protocol\n",
                     GetLastError());
        return;
    }
    SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE));
    std::fflush(stdout);
    if (_dup2(_fileno(stderr), _fileno(stdout)) != 0) {
        // No standard error to go to: what is printed goes nowhere.
        const int nowhere = _open("NUL", _O_WRONLY);
        _dup2(nowhere, _fileno(stdout));
        _close(nowhere);
    }
    // Unbuffered, so that a control's text shows among the rest at once and in order.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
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
