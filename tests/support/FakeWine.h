#pragma once

// A stand-in for Wine's programs where a test must see whether Wine was run and with what, not
// what Wine does: `wine` and `wineserver` scripts in a folder of the test's own, each writing its
// arguments as a line into calls.txt there. `wine reg ...` and `wineserver` end with success at
// once; `wine PROGRAM ...` runs the (native) program in its place, as Wine would run a Windows
// one.

#include <QFile>
#include <QString>

namespace velkar::test {

class FakeWine {
public:
    explicit FakeWine(const QString& folder) : folder_(folder) {
        write(QStringLiteral("wine"));
        write(QStringLiteral("wineserver"));
    }

    // The path of the fake `wine`; its `wineserver` lies beside it, where the program looks.
    QString program() const { return folder_ + QStringLiteral("/wine"); }

    // What the fakes were run with, a line a run ("wine reg add ...", "wineserver -w").
    QString calls() const {
        QFile file(folder_ + QStringLiteral("/calls.txt"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    void write(const QString& name) const {
        QFile script(folder_ + u'/' + name);
        if (!script.open(QIODevice::WriteOnly))
            qFatal("cannot write the fake %s", qPrintable(name));
        script.write(QStringLiteral("#!/bin/sh\necho \"%1 $*\" >> '%2/calls.txt'\n")
                         .arg(name, folder_)
                         .toUtf8());
        if (name == QLatin1String("wine"))
            script.write("[ \"$1\" = reg ] && exit 0\nexec \"$@\"\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString folder_;
};

} // namespace velkar::test
