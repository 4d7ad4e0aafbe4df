#pragma once

#include <QString>

namespace velkar::dock {

// How paths look on the host's side: the host runs natively on Windows, or under Wine, where
// drive Z: is the root of the local file system and the other drives are links in the prefix's
// dosdevices folder.
struct PathStyle {
    bool wine = false;
    QString winePrefix; // for drives other than Z: under Wine

    static PathStyle native() { return {}; }
    static PathStyle underWine(const QString& prefix) { return {true, prefix}; }
};

// A local path as the host's process sees it: under Wine /home/u/data/ is Z:\home\u\data\ and a
// relative path keeps being relative; natively only the separators change. A trailing separator
// is kept as given.
QString toHostPath(const QString& localPath, const PathStyle& style);

// A path that the host's side gave back, as a local path. Under Wine Z:\x\y\ is /x/y/ and
// another drive letter is resolved through <prefix>/dosdevices/<letter>:. A path that cannot be
// resolved comes back with its separators turned, for the caller to fail on.
QString fromHostPath(const QString& hostPath, const PathStyle& style);

} // namespace velkar::dock
