#pragma once
// The requests of the protocol (docs/dock-protocol.md), carried out on the apartment thread.

#include "Container.h"
#include "Watchdog.h"

#include <map>
#include <string>
#include <vector>

namespace dock {

// Protocol 2, and the host's own architecture: the program checks that it started the host it
// meant (only the 32-bit one can load the pen maker's 32-bit controls).
#ifdef _WIN64
inline constexpr const char* kHello = "hello velkar-dock 2 x64";
#else
inline constexpr const char* kHello = "hello velkar-dock 2 x86";
#endif
inline constexpr size_t kMaxLineBytes = 65536;

// How a line reached the host: whole, cut at the length limit, or cut off by the end of input.
enum class LineKind { Whole, TooLong, Unended };

class Host {
public:
    Host(HWND window, Watchdog& watchdog) : window_(window), watchdog_(watchdog) {}
    ~Host() { releaseAll(); }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Answers one request line (without its line end) with exactly one line.
    void handle(const std::string& line, LineKind kind);
    void releaseAll();

private:
    using Fields = std::vector<std::string>;
    std::string carryOut(const Fields& fields);
    std::string create(const Fields& fields);
    std::string describe(const Fields& fields);
    std::string put(const Fields& fields);
    std::string call(const Fields& fields);
    std::string release(const Fields& fields);
    Control* find(const std::string& handleField);

    HWND window_;
    Watchdog& watchdog_;
    std::map<int, Control> controls_;
    int nextHandle_ = 1;
};

} // namespace dock
