#include "common/SystemReason.h"

#include <array>
#include <utility>

namespace velkar {
namespace {

// The C library's texts (glibc, untranslated) and what the user reads instead.
constexpr std::array<std::pair<const char16_t*, const char16_t*>, 12> kReasons{{
    {u"No space left on device", u"Disken er full"},
    {u"Disk quota exceeded", u"Diskkvoten din er brukt opp"},
    {u"Permission denied", u"Ingen tilgang"},
    {u"Operation not permitted", u"Handlingen er ikke tillatt"},
    {u"Read-only file system", u"Filsystemet er skrivebeskyttet"},
    {u"No such file or directory", u"Filen eller mappen finnes ikke"},
    {u"Device or resource busy", u"Enheten er opptatt"},
    {u"Text file busy", u"Filen er i bruk"},
    {u"Is a directory", u"Det er en mappe"},
    {u"Not a directory", u"Det er ikke en mappe"},
    {u"Input/output error", u"Lese- eller skrivefeil på disken"},
    {u"File exists", u"Filen finnes fra før"},
}};

} // namespace

QString withNorwegianReasons(const QString& text) {
    QString result = text;
    for (const auto& [english, norwegian] : kReasons)
        result.replace(QString::fromUtf16(english), QString::fromUtf16(norwegian),
                       Qt::CaseInsensitive);
    return result;
}

} // namespace velkar
