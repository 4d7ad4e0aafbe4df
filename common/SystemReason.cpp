#include "common/SystemReason.h"

#include <QList>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace velkar {
namespace {

struct Reason {
    int errorNumber;
    const char16_t* english; // the C library's text untranslated (Qt keeps some of them so)
    const char16_t* norwegian;
};

constexpr Reason kReasons[] = {
    {ENOSPC, u"No space left on device", u"Disken er full"},
#ifdef EDQUOT // not on Windows
    {EDQUOT, u"Disk quota exceeded", u"Diskkvoten din er brukt opp"},
#endif
    {EACCES, u"Permission denied", u"Ingen tilgang"},
    {EPERM, u"Operation not permitted", u"Handlingen er ikke tillatt"},
    {EROFS, u"Read-only file system", u"Filsystemet er skrivebeskyttet"},
    {ENOENT, u"No such file or directory", u"Filen eller mappen finnes ikke"},
    {EBUSY, u"Device or resource busy", u"Enheten er opptatt"},
    {ETXTBSY, u"Text file busy", u"Filen er i bruk"},
    {EISDIR, u"Is a directory", u"Det er en mappe"},
    {ENOTDIR, u"Not a directory", u"Det er ikke en mappe"},
    {EIO, u"Input/output error", u"Lese- eller skrivefeil på disken"},
    {EEXIST, u"File exists", u"Filen finnes fra før"},
};

#ifdef Q_OS_WIN
// Windows' own codes of the same reasons, as its file functions give them.
struct WindowsReason {
    unsigned long code;
    const char16_t* english;
    const char16_t* norwegian;
};

constexpr WindowsReason kWindowsReasons[] = {
    {ERROR_DISK_FULL, u"There is not enough space on the disk.", u"Disken er full"},
    {ERROR_HANDLE_DISK_FULL, u"The disk is full.", u"Disken er full"},
    {ERROR_ACCESS_DENIED, u"Access is denied.", u"Ingen tilgang"},
    {ERROR_WRITE_PROTECT, u"The media is write protected.", u"Filsystemet er skrivebeskyttet"},
    {ERROR_FILE_NOT_FOUND, u"The system cannot find the file specified.",
     u"Filen eller mappen finnes ikke"},
    {ERROR_PATH_NOT_FOUND, u"The system cannot find the path specified.",
     u"Filen eller mappen finnes ikke"},
    {ERROR_SHARING_VIOLATION,
     u"The process cannot access the file because it is being used by another process.",
     u"Filen er i bruk"},
    {ERROR_LOCK_VIOLATION,
     u"The process cannot access the file because another process has locked a portion of the "
     u"file.",
     u"Filen er i bruk"},
    {ERROR_BUSY, u"The requested resource is in use.", u"Enheten er opptatt"},
    {ERROR_FILE_EXISTS, u"The file exists.", u"Filen finnes fra før"},
    {ERROR_ALREADY_EXISTS, u"Cannot create a file when that file already exists.",
     u"Filen finnes fra før"},
    {ERROR_DIRECTORY, u"The directory name is invalid.", u"Det er ikke en mappe"},
    {ERROR_CRC, u"Data error (cyclic redundancy check).", u"Lese- eller skrivefeil på disken"},
};
#endif

// The text for an error number as Qt would pass it on. On Windows qt_error_string() reads its
// number as a Windows code, so there the C library's own text stands for it.
QString errorNumberText(int errorNumber) {
#ifdef Q_OS_WIN
    return QString::fromLocal8Bit(std::strerror(errorNumber)).trimmed();
#else
    return qt_error_string(errorNumber);
#endif
}

struct Replacement {
    QString found;
    QString norwegian;
    Qt::CaseSensitivity sensitivity;
};

// Every text that stands for a common reason, longest first, so that a text that holds a
// shorter one is replaced whole. The system's own texts are matched with their case: in
// Norwegian one may stand in the program's own words too ("Ikke tilgang" in "Har ikke tilgang
// til ..."); the English ones in any case.
QList<Replacement> replacements() {
    QList<Replacement> all;
    for (const Reason& reason : kReasons) {
        const QString norwegian = QString::fromUtf16(reason.norwegian);
        const auto add = [&](const QString& found, Qt::CaseSensitivity sensitivity) {
            if (!found.isEmpty() && found != norwegian)
                all.append({found, norwegian, sensitivity});
        };
        add(QString::fromLocal8Bit(std::strerror(reason.errorNumber)).trimmed(), Qt::CaseSensitive);
        add(errorNumberText(reason.errorNumber), Qt::CaseSensitive);
        add(QString::fromUtf16(reason.english), Qt::CaseInsensitive);
    }
#ifdef Q_OS_WIN
    for (const WindowsReason& reason : kWindowsReasons) {
        const QString norwegian = QString::fromUtf16(reason.norwegian);
        for (const QString& found :
             {qt_error_string(int(reason.code)).trimmed(), QString::fromUtf16(reason.english)}) {
            if (!found.isEmpty() && found != norwegian)
                all.append({found, norwegian, Qt::CaseInsensitive});
        }
    }
#endif
    std::stable_sort(all.begin(), all.end(), [](const Replacement& a, const Replacement& b) {
        return a.found.size() > b.found.size();
    });
    return all;
}

} // namespace

QString systemReason(int errorNumber) {
    for (const Reason& reason : kReasons) {
        if (reason.errorNumber == errorNumber)
            return QString::fromUtf16(reason.norwegian);
    }
    return errorNumberText(errorNumber);
}

#ifdef Q_OS_WIN
QString windowsReason(unsigned long errorCode) {
    for (const WindowsReason& reason : kWindowsReasons) {
        if (reason.code == errorCode)
            return QString::fromUtf16(reason.norwegian);
    }
    return qt_error_string(int(errorCode)).trimmed();
}
#endif

QString withNorwegianReasons(const QString& text) {
    QString result = text;
    for (const Replacement& replacement : replacements())
        result.replace(replacement.found, replacement.norwegian, replacement.sensitivity);
    return result;
}

} // namespace velkar
