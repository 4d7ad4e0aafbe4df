#include "common/SystemReason.h"

#include <QList>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace velkar {
namespace {

struct Reason {
    int errorNumber;
    const char16_t* english; // the C library's text untranslated (Qt keeps some of them so)
    const char16_t* norwegian;
};

constexpr std::array<Reason, 12> kReasons{{
    {ENOSPC, u"No space left on device", u"Disken er full"},
    {EDQUOT, u"Disk quota exceeded", u"Diskkvoten din er brukt opp"},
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
}};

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
        add(qt_error_string(reason.errorNumber), Qt::CaseSensitive);
        add(QString::fromUtf16(reason.english), Qt::CaseInsensitive);
    }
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
    return qt_error_string(errorNumber);
}

QString withNorwegianReasons(const QString& text) {
    QString result = text;
    for (const Replacement& replacement : replacements())
        result.replace(replacement.found, replacement.norwegian, replacement.sensitivity);
    return result;
}

} // namespace velkar
