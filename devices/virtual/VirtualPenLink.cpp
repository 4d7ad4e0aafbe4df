#include "devices/virtual/VirtualPenLink.h"

#include "common/FolderPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cmath>

namespace velkar {
namespace {

const QByteArray kReplyContent = "OK\r\n";
// Progress comes per block; large memories use larger blocks so that events stay few.
constexpr qint64 kMinBlockBytes = 128;
constexpr qint64 kMaxProgressEvents = 200;
constexpr qint64 kMaxSendBytes = 64 * 1024;

QString dataFilePath(const QString& folder) {
    const QString found = findFileCaseBlind(folder, PenLink::kDataFileName);
    return found.isEmpty() ? QDir(folder.isEmpty() ? QStringLiteral(".") : folder)
                                 .filePath(PenLink::kDataFileName)
                           : found;
}

// Writes the file whole under a temporary name and renames it, so that the folder never holds
// a half-written PLDATA.OPL: on a full disk the write fails, the temporary file goes and the
// transfer fails. Unbuffered, so that every write reports its own failure: a buffered
// QSaveFile loses the failure of its last flush and commits an empty file. An existing file of
// the name in any letter case is replaced, as on the pen's home platform where names are not
// told apart by case.
bool writeDataFile(const QString& folder, const QByteArray& content, QString* error) {
    const QString target = dataFilePath(folder);
    QSaveFile file(target);
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) &&
        file.write(content) == content.size() && file.commit() &&
        QFileInfo(target).size() == content.size())
        return true;
    const QString reason = file.error() == QFileDevice::NoError
                               ? QStringLiteral("skrivingen feilet")
                               : file.errorString();
    *error = QStringLiteral("Kan ikke skrive %1: %2").arg(target, reason);
    return false;
}

// What a careless driver does: writes straight into PLDATA.OPL through a buffer and never
// looks at the outcome.
void writeDataFileIgnoringErrors(const QString& folder, const QByteArray& content) {
    QFile file(dataFilePath(folder));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
}

bool isBareFileName(const QString& name) {
    return !name.isEmpty() && !name.contains(u'/') && !name.contains(u'\\') &&
           name != QLatin1String(".") && name != QLatin1String("..");
}

} // namespace

VirtualPenLink::VirtualPenLink(VirtualPen& pen, Scheduler& scheduler, QObject* parent)
    : PenLink(parent), pen_(pen), scheduler_(scheduler) {}

void VirtualPenLink::SetProperty(int dispatchId, Value value) {
    // Only kept; nothing is sent to the pen and no event follows.
    properties_[dispatchId] = std::visit([](auto v) { return static_cast<qint32>(v); }, value);
}

std::optional<qint32> VirtualPenLink::propertyValue(int dispatchId) const {
    const auto found = properties_.constFind(dispatchId);
    return found == properties_.constEnd() ? std::nullopt : std::optional(*found);
}

VirtualPenLink::Result VirtualPenLink::lineCheck() const {
    if (propertyValue(Port).value_or(0) != pen_.state().port)
        return NoPenOnPort;
    if (!pen_.isAwake())
        return PenNotAnswering;
    return Ok;
}

double VirtualPenLink::bytesPerSecond() const {
    const qint32 baud = propertyValue(BaudRate).value_or(kDefaultBaudRate);
    return (baud >= 300 ? baud : kDefaultBaudRate) / double(pen_timing::kLineBitsPerByte);
}

qint16 VirtualPenLink::ReceiveFiles(qint32 /*mode*/, QString& folder, const QString& /*pattern*/) {
    const PenState& pen = pen_.reload();
    if (propertyValue(Port).value_or(0) != pen.port)
        return NoPenOnPort;
    if (pen.faults.receiveError != 0)
        return pen.faults.receiveError;
    if (pen.faults.noAnswer) {
        ++operation_; // the line stays dead: nothing follows
        return Ok;
    }
    if (const Result check = lineCheck(); check != Ok)
        return check;

    const QByteArray content = dataFileContent(pen, pen_.penNow());
    DevicePlan plan;
    if (content.isEmpty())
        plan.push_back({pen_timing::kLinkHandshake, 0, Completed,
                        QStringLiteral("Ingen data i pennen"), 0, true});
    else
        plan =
            transferPlan(content.size(), QStringLiteral("Mottatt %1").arg(PenLink::kDataFileName));
    plan = pen_.withFaults(plan, true);
    pen_.keepAwake(pen_.paced(plan.empty() ? 0 : plan.back().at) + pen_timing::kAwakeFor);

    const bool ignoreErrors = pen.faults.writeIgnoresErrors;
    deliver(plan, [folder, content, ignoreErrors](DeviceStep& last) {
        QString error;
        if (content.isEmpty())
            return;
        if (ignoreErrors)
            writeDataFileIgnoringErrors(folder, content);
        else if (!writeDataFile(folder, content, &error)) {
            last.status = WriteFailed;
            last.text = error;
        }
    });
    return Ok;
}

qint16 VirtualPenLink::SendFiles(const QStringList& files, const QString& /*pattern*/) {
    const PenState& pen = pen_.reload();
    if (propertyValue(Port).value_or(0) != pen.port)
        return NoPenOnPort;
    if (pen.faults.noAnswer) {
        ++operation_;
        return Ok;
    }
    if (const Result check = lineCheck(); check != Ok)
        return check;
    if (files.size() != 2 || !files[0].isEmpty() || !isBareFileName(files[1]))
        return BadArguments;
    const QString path = findFileCaseBlind(QDir::currentPath(), files[1]);
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return FileNotFound;
    const QByteArray content = file.read(kMaxSendBytes);

    // The pen takes the reply as soon as it has it: it empties its memory and sets its clock.
    if (files[1].compare(PenLink::kReplyFileName, Qt::CaseInsensitive) == 0 &&
        content == kReplyContent) {
        pen_.update([](PenState& state) {
            emptyPen(state);
            state.clockOffsetSeconds = 0;
        });
    }
    DevicePlan plan = pen_.withFaults(
        transferPlan(content.size(), QStringLiteral("Sendt %1").arg(files[1])), true);
    pen_.keepAwake(pen_.paced(plan.empty() ? 0 : plan.back().at) + pen_timing::kAwakeFor);
    deliver(plan);
    return Ok;
}

DevicePlan VirtualPenLink::transferPlan(qint64 totalBytes, const QString& doneText) const {
    const double rate = bytesPerSecond();
    const qint64 block = std::max(kMinBlockBytes, totalBytes / kMaxProgressEvents + 1);
    DevicePlan plan;
    double at = pen_timing::kLinkHandshake;
    plan.push_back({at, 0, 0, {}, 0, false});
    for (qint64 sent = 0; sent < totalBytes;) {
        sent = std::min(totalBytes, sent + block);
        const auto percent = static_cast<qint16>(sent * 100 / totalBytes);
        plan.push_back({pen_timing::kLinkHandshake + sent / rate,
                        percent,
                        0,
                        {},
                        static_cast<qint32>(sent),
                        false});
    }
    at = plan.back().at + 0.1;
    plan.push_back({at, 100, Completed, doneText, static_cast<qint32>(totalBytes), true});
    return plan;
}

void VirtualPenLink::deliver(const DevicePlan& plan, std::function<void(DeviceStep&)> finish) {
    const quint64 operation = ++operation_;
    for (DeviceStep step : plan) {
        scheduler_.after(pen_.paced(step.at), this, [this, operation, step, finish]() mutable {
            if (operation != operation_)
                return;
            if (step.final && finish)
                finish(step);
            emitStep(step);
        });
    }
}

void VirtualPenLink::emitStep(const DeviceStep& step) {
    if (step.final)
        emit TransferStatus(step.status, step.text, step.bytes, 0);
    else
        emit TransferProgress(1, step.percent, step.bytes);
}

} // namespace velkar
