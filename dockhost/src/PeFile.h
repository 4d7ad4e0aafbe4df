#pragma once
// What the host needs to know of a program file (PE) without loading it: the processor it is
// built for and the DLLs it imports.

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace dock {

struct PeFile {
    WORD machine = 0;                 // IMAGE_FILE_MACHINE_*
    std::vector<std::string> imports; // DLL names as the import table writes them
};

// Nothing when the file cannot be read or is no PE file.
std::optional<PeFile> readPeFile(const std::wstring& path);

// "x86", "x64", "arm64", ... for a machine number; "0x1C2" for one without a name here.
std::string machineName(WORD machine);

// The machine this host is built for.
WORD ownMachine();

} // namespace dock
