#pragma once

#include "collect/DataFetch.h"
#include "common/FolderPath.h"
#include "devices/virtual/SRecord.h"
#include "devices/virtual/VirtualDock.h"
#include "shell/Handlers.h"
#include "tests/support/CurrentFolder.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/WindowFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTest>

#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

namespace velkar::test {

inline QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeAll(const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(file.write(content), content.size());
}

// The real window on virtual time with the virtual pen in its dock behind both device controls,
// a data folder, a working folder and the sample images in the application folder. Tests
// arrange the pen, the folders and the settings, then call load().
struct PenRig {
    PenRig() : dock(base.time, base.time, base.path(QStringLiteral("pen")), 1.0) {
        QDir().mkpath(dataFolder());
        QDir().mkpath(workFolder());
        QVERIFY(writeSampleImages(base.services.executableFolder));
    }
    ~PenRig() {
        window.reset();
        smallDisk.reset(); // after everything in it is closed
    }

    // Puts the data folder on a small disk of its own; false (the row is then skipped with
    // `skipReason`) when it cannot be mounted.
    bool dataFolderOnSmallDisk() {
        smallDisk = std::make_unique<SmallDisk>(dataFolder());
        if (smallDisk->error.isEmpty())
            return true;
        skipReason = QStringLiteral("Ingen liten disk for datamappen (") + smallDisk->error +
                     QStringLiteral("); raden trenger root for mount -t tmpfs.");
        return false;
    }

    frmDataInn& load() {
        services.emplace(Services{base.time, base.time, base.dialogs, base.settings, dock.link,
                                  dock.loader, base.services.executableFolder});
        window = std::make_unique<frmDataInn>(*services);
        Form_Load(*window);
        fetch = &connectDataFetch(*window);
        connectMaintenance(*window);
        usePenPort();
        window->Label12->setText(dataFolder());
        // What the pen delivered: the received file as it lies when the pen reports the end.
        QObject::connect(&dock.link, &PenLink::TransferStatus, window.get(),
                         [this](qint16 status, const QString&, qint32, qint32) {
                             if (status != 1000)
                                 return;
                             const QString path =
                                 findFileCaseBlind(fetch->DataMappe, QStringLiteral("PLDATA.OPL"));
                             if (path.isEmpty())
                                 return;
                             if (alterDelivery)
                                 alterDelivery(path);
                             delivered.append(readAll(path));
                         });
        return *window;
    }

    void usePenPort() {
        const QString port = QString::number(dock.pen.reload().port);
        window->setOplTag(port);
        window->Label7->setText(port);
    }

    void setPen(const std::function<void(PenState&)>& change) { QVERIFY(dock.pen.update(change)); }

    QString dataFolder() const { return base.path(QStringLiteral("data")); }
    QString data(const QString& name) const { return dataFolder() + u'/' + name; }
    QString workFolder() const { return base.path(QStringLiteral("work")); }
    QString programFolder() const { return base.services.executableFolder; }
    QString logPath() const { return data(QStringLiteral("OPL.log")); }

    // The texts of the messages shown (not the questions or the ID prompt), first lines only.
    QStringList messageHeads() const {
        QStringList heads;
        for (const ScriptedDialogs::Shown& shown : base.dialogs.shown) {
            if (shown.kind == u"message" || shown.kind == u"error")
                heads.append(shown.text.section(QStringLiteral("\r\n"), 0, 0));
        }
        return heads;
    }

    void checkGivenBack() const {
        QVERIFY(window->isEnabled());
        QVERIFY(!window->isBusyPointer());
        QVERIFY(!window->services().longOperationRunning);
    }

    WindowFixture base;
    VirtualDock dock;
    std::optional<Services> services;
    std::unique_ptr<frmDataInn> window;
    FetchState* fetch = nullptr; // owned by the window
    QList<QByteArray> delivered; // every file the pen delivered, in order
    // Changes the received file as the pen ends its transfer: for what the virtual pen never
    // sends, such as control characters.
    std::function<void(const QString& path)> alterDelivery;
    std::unique_ptr<SmallDisk> smallDisk;
    QString skipReason;
};

// Files of the data folder by name, OPL.log aside.
inline QMap<QString, QByteArray> dataFiles(const QString& folder) {
    QMap<QString, QByteArray> files;
    const QFileInfoList infos =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& info : infos) {
        if (info.fileName() != QLatin1String("OPL.log"))
            files.insert(info.fileName(), readAll(info.filePath()));
    }
    return files;
}

// What must survive a fetch: the pen's records, the files of the data folder and the log.
struct Holdings {
    explicit Holdings(PenRig& rig)
        : penRecords(rig.dock.pen.reload().records), files(dataFiles(rig.dataFolder())),
          logWasFile(QFileInfo(rig.logPath()).isFile()), log(readAll(rig.logPath())) {}

    QStringList penRecords;
    QMap<QString, QByteArray> files;
    bool logWasFile;
    QByteArray log;
};

// The lines of a received file that the result reader counts (and so logs).
inline QList<QByteArray> countedLines(const QByteArray& content) {
    QList<QByteArray> lines;
    for (QByteArray line : content.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty() && line.mid(26, 12) != "121223233434")
            lines.append(line);
    }
    return lines;
}

// Nothing is lost: every record the pen held is still in the pen or in a file of the data
// folder; every file the pen delivered lies there whole under some name, and its counted lines
// are in OPL.log; no earlier file changed; the log only grew.
inline void checkNothingLost(PenRig& rig, const Holdings& before, bool logWritable = true) {
    const QStringList penAfter = rig.dock.pen.reload().records;
    const QMap<QString, QByteArray> filesAfter = dataFiles(rig.dataFolder());
    QByteArray allFiles;
    for (const QByteArray& content : filesAfter)
        allFiles += content;
    for (const QString& record : before.penRecords)
        QVERIFY2(penAfter.contains(record) || allFiles.contains(record.toLatin1()),
                 qPrintable(QStringLiteral("lost: ") + record));
    // Earlier files keep their names; only a received file left by an interrupted fetch may
    // get one, and no content is there twice.
    for (auto it = before.files.cbegin(); it != before.files.cend(); ++it) {
        const bool received =
            it.key().compare(QLatin1String("PLDATA.OPL"), Qt::CaseInsensitive) == 0;
        QVERIFY2(filesAfter.value(it.key()) == it.value() ||
                     (received && filesAfter.values().contains(it.value())),
                 qPrintable(it.key()));
    }
    const QList<QByteArray> contents = filesAfter.values();
    QCOMPARE(QSet<QByteArray>(contents.cbegin(), contents.cend()).size(), contents.size());

    const QByteArray logAfter = readAll(rig.logPath());
    if (before.logWasFile)
        QVERIFY2(logAfter.startsWith(before.log), "OPL.log got shorter or was rewritten");
    for (const QByteArray& delivered : rig.delivered) {
        QVERIFY2(std::find(filesAfter.cbegin(), filesAfter.cend(), delivered) != filesAfter.cend(),
                 "a delivered file is not in the data folder");
        if (!logWritable)
            continue;
        const QByteArray newLog = logAfter.mid(before.log.size());
        for (const QByteArray& line : countedLines(delivered))
            QVERIFY2(newLog.contains(line + "\r\n"), line.constData());
    }
}

} // namespace velkar::test
