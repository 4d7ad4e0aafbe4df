#include "PeFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace dock {

namespace {

// Controls are a few MB at most; a larger file is read no further than this.
constexpr DWORD kMaxBytes = 64 * 1024 * 1024;

bool readWhole(const std::wstring& path, std::string& bytes) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size{};
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart > 0;
    if (ok) {
        bytes.resize(static_cast<size_t>(std::min<LONGLONG>(size.QuadPart, kMaxBytes)));
        DWORD got = 0;
        ok = ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) &&
             got == bytes.size();
    }
    CloseHandle(file);
    return ok;
}

// A structure at `offset` of the file, when the file holds all of it.
template <class T> bool at(const std::string& bytes, size_t offset, T& out) {
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T))
        return false;
    std::memcpy(&out, bytes.data() + offset, sizeof(T));
    return true;
}

// The file offset of a relative virtual address, through the section that holds it.
std::optional<size_t> fileOffset(const std::string& bytes, size_t sections, WORD count, DWORD rva) {
    for (WORD i = 0; i < count; ++i) {
        IMAGE_SECTION_HEADER section;
        if (!at(bytes, sections + i * sizeof section, section))
            return std::nullopt;
        const DWORD size = std::max(section.Misc.VirtualSize, section.SizeOfRawData);
        if (rva >= section.VirtualAddress && rva - section.VirtualAddress < size)
            return size_t(section.PointerToRawData) + (rva - section.VirtualAddress);
    }
    return std::nullopt;
}

// A NUL-ended name at `offset`, or "" when the file ends first.
std::string nameAt(const std::string& bytes, size_t offset) {
    if (offset >= bytes.size())
        return {};
    const size_t end = bytes.find('\0', offset);
    return end == std::string::npos ? std::string() : bytes.substr(offset, end - offset);
}

// The import directory's entry of an optional header of the 32-bit or the 64-bit kind.
template <class Header>
bool importEntry(const std::string& bytes, size_t optional, IMAGE_DATA_DIRECTORY& directory) {
    Header header;
    if (!at(bytes, optional, header) || header.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_IMPORT)
        return false;
    directory = header.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    return true;
}

// The import directory's place: the optional header of a 32-bit and of a 64-bit file differ.
bool importDirectory(const std::string& bytes, size_t optional, IMAGE_DATA_DIRECTORY& directory) {
    WORD magic = 0;
    if (!at(bytes, optional, magic))
        return false;
    if (magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC)
        return importEntry<IMAGE_OPTIONAL_HEADER32>(bytes, optional, directory);
    if (magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC)
        return importEntry<IMAGE_OPTIONAL_HEADER64>(bytes, optional, directory);
    return false;
}

std::vector<std::string> importNames(const std::string& bytes, size_t optional, size_t sections,
                                     WORD sectionCount) {
    std::vector<std::string> names;
    IMAGE_DATA_DIRECTORY directory{};
    if (!importDirectory(bytes, optional, directory) || directory.VirtualAddress == 0)
        return names;
    const auto start = fileOffset(bytes, sections, sectionCount, directory.VirtualAddress);
    if (!start)
        return names;
    // The table ends with an all-zero entry.
    IMAGE_IMPORT_DESCRIPTOR entry;
    for (size_t offset = *start; at(bytes, offset, entry) && entry.Name != 0;
         offset += sizeof entry) {
        const auto name = fileOffset(bytes, sections, sectionCount, entry.Name);
        const std::string text = name ? nameAt(bytes, *name) : std::string();
        if (!text.empty())
            names.push_back(text);
    }
    return names;
}

} // namespace

std::optional<PeFile> readPeFile(const std::wstring& path) {
    std::string bytes;
    IMAGE_DOS_HEADER dos;
    if (!readWhole(path, bytes) || !at(bytes, 0, dos) || dos.e_magic != IMAGE_DOS_SIGNATURE)
        return std::nullopt;
    const size_t nt = static_cast<size_t>(dos.e_lfanew);
    DWORD signature = 0;
    IMAGE_FILE_HEADER header;
    if (!at(bytes, nt, signature) || signature != IMAGE_NT_SIGNATURE ||
        !at(bytes, nt + sizeof signature, header))
        return std::nullopt;
    const size_t optional = nt + sizeof signature + sizeof header;
    const size_t sections = optional + header.SizeOfOptionalHeader;
    PeFile file;
    file.machine = header.Machine;
    file.imports = importNames(bytes, optional, sections, header.NumberOfSections);
    return file;
}

std::string machineName(WORD machine) {
    switch (machine) {
    case IMAGE_FILE_MACHINE_I386:
        return "x86";
    case IMAGE_FILE_MACHINE_AMD64:
        return "x64";
    case IMAGE_FILE_MACHINE_ARM64:
        return "arm64";
    case IMAGE_FILE_MACHINE_ARMNT:
        return "arm";
    default: {
        char text[8];
        std::snprintf(text, sizeof text, "0x%04X", machine);
        return text;
    }
    }
}

WORD ownMachine() {
#ifdef _WIN64
    return IMAGE_FILE_MACHINE_AMD64;
#else
    return IMAGE_FILE_MACHINE_I386;
#endif
}

} // namespace dock
