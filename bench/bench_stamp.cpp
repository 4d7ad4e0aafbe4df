// Stamping a pen ID into a program image of about 4 MB (SettPennId: read the image, stamp the
// record with the placeholder, write Temp.s32 in its place) divided by a plain copy of the same
// file.
//
//     bench_stamp [repetitions]
#include "bench/BenchSupport.h"
#include "core/SettingsStore.h"
#include "devices/virtual/SRecord.h"
#include "maintain/IdStamp.h"
#include "tests/support/Fakes.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>

using namespace velkar;
using namespace velkar::bench;

namespace {

const QString kImageName = QStringLiteral("KVTIDR.S32");

// A program image of about `bytes` bytes: S3 records of 32 data bytes, the placeholder ID in a
// record near the end, and the end record.
qint64 writeProgramImage(const QString& path, qint64 bytes) {
    QByteArray image = srecordLine(0, 0, "KVTIDR") + "\r\n";
    quint32 address = 0x10000;
    const qint64 records = bytes / 80;
    for (qint64 i = 0; i < records; ++i, address += 32) {
        QByteArray data(32, static_cast<char>('A' + i % 26));
        if (i == records - 100)
            data.replace(0, 7, "ID=9999");
        image += srecordLine(3, address, data) + "\r\n";
    }
    image += srecordLine(7, 0x10000, {}) + "\r\n";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(image) != image.size())
        qFatal("cannot write %s", qPrintable(path));
    return image.size();
}

void plainCopy(const QString& from, const QString& to) {
    QFile in(from);
    QFile out(to);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        qFatal("cannot copy %s", qPrintable(from));
    out.write(in.readAll());
}

} // namespace

int main(int argc, char** argv) {
    isolateEnvironment();
    QCoreApplication app(argc, argv);
    const int repetitions = argc > 1 ? QByteArray(argv[1]).toInt() : 15;

    QTemporaryDir root;
    RealClock clock;
    QtEventPump pump(clock);
    test::ScriptedDialogs dialogs;
    IniSettingsStore settings(root.filePath(QStringLiteral("config")));
    test::RecordingPenLink link;
    test::RecordingPenLoader loader;
    Services services{clock, pump, dialogs, settings, link, loader, root.path()};
    const QString folder = root.path() + u'/';

    const QString imagePath = folder + kImageName;
    const qint64 bytes = writeProgramImage(imagePath, 4 * 1024 * 1024);

    // As in a transfer, the copy of the previous run is removed before the stamping begins (and
    // the baseline's copy before the copy): neither timing includes deleting a 4 MB file.
    const QString copyPath = folder + QStringLiteral("copy.s32");
    StampResult last;
    std::vector<double> stampTimes;
    std::vector<double> copyTimes;
    for (int i = 0; i < repetitions; ++i) {
        QFile::remove(copyPath);
        copyTimes.push_back(secondsOf([&] { plainCopy(imagePath, copyPath); }));
        removeStampedCopies(folder);
        stampTimes.push_back(secondsOf(
            [&] { last = SettPennId(services, kImageName, QStringLiteral("0042")); }));
    }
    const Paired stamping{median(stampTimes), median(copyTimes)};
    const ImageCheck check = checkImageFile(last.copyPath);
    const bool ok = last.ok() && check.ok && check.penId == QStringLiteral("0042");
    reportFigure(QStringLiteral("stamping 4 MB image / plain copy"), ok ? stamping.ratio() : 99, 3,
                 QStringLiteral("stamping %1, copy %2, image %3%4")
                     .arg(ms(stamping.measured), ms(stamping.baseline), mib(bytes),
                          ok ? QString() : QStringLiteral(" (STAMP FAILED)")));
    return 0;
}
