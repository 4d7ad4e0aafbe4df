#pragma once

#include <QString>

namespace velkar::dock {

// The architecture a Windows program file is built for, as the host's hello names it ("x86",
// "x64", "arm64"; another machine as its number, "0x01C2"); empty when the file cannot be read
// or is no Windows program.
QString programArchitecture(const QString& path);

// The architecture of a Wine prefix as Wine wrote it when it made the prefix ("win32" or
// "win64"); empty when the prefix does not say.
QString winePrefixArchitecture(const QString& prefix);

} // namespace velkar::dock
