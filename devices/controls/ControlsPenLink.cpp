#include "devices/controls/ControlsPenLink.h"

namespace velkar {

using dock::HostLine;
using DockValue = dock::Value;

namespace {

QString memberName(int dispatchId) {
    switch (dispatchId) {
    case PenLink::Port:
        return QStringLiteral("Port");
    case PenLink::BaudRate:
        return QStringLiteral("BaudRate");
    default:
        return QStringLiteral("egenskap %1").arg(dispatchId);
    }
}

} // namespace

ControlsPenLink::ControlsPenLink(dock::DockHost& host, QObject* parent)
    : PenLink(parent), host_(host),
      control_(host, kProgId, [this](const HostLine& line) { onEvent(line); }) {}

void ControlsPenLink::SetProperty(int dispatchId, Value value) {
    const dock::Value typed = std::holds_alternative<qint16>(value)
                                  ? dock::Value::i2(std::get<qint16>(value))
                                  : dock::Value::i4(std::get<qint32>(value));
    if (dispatchId == Port)
        control_.putPort(dispatchId, typed, typed.asInt16().value_or(0));
    else
        control_.put(dispatchId, typed, memberName(dispatchId));
}

qint16 ControlsPenLink::ReceiveFiles(qint32 mode, QString& folder, const QString& pattern) {
    const QString member = QStringLiteral("ReceiveFiles");
    const std::optional<HostLine> answer = control_.call(
        ReceiveId,
        {DockValue::i4(mode), DockValue::refStr(dock::toHostPath(folder, host_.options().paths)),
         DockValue::str(pattern)},
        member);
    if (answer) {
        // The control may have changed the folder; the caller goes on with what it holds.
        if (const auto it = answer->byReference.find(1); it != answer->byReference.end()) {
            if (const std::optional<QString> changed = it->asText())
                folder = dock::fromHostPath(*changed, host_.options().paths);
        }
    }
    return resultOf(answer, member);
}

qint16 ControlsPenLink::SendFiles(const QStringList& files, const QString& pattern) {
    const QString member = QStringLiteral("SendFiles");
    return resultOf(
        control_.call(SendId, {DockValue::strs(files), DockValue::str(pattern)}, member), member);
}

qint16 ControlsPenLink::resultOf(const std::optional<HostLine>& answer, const QString& member) {
    if (!answer)
        return control_.lastFault();
    const std::optional<qint16> result =
        answer->values.isEmpty() ? std::nullopt : answer->values.first().asInt16();
    if (!result) {
        control_.reportUnusable(member, answer->values.isEmpty()
                                            ? std::nullopt
                                            : std::optional(answer->values.first()));
        return dock::CallRefused;
    }
    return *result;
}

// Only the places the program reads must hold a number it can use (TransferProgress's Count,
// TransferStatus's StatusCode); the others may hold anything, and are passed on as well as they
// go (0 or the empty text when they are no number or text).
void ControlsPenLink::onEvent(const HostLine& line) {
    const QList<DockValue>& v = line.values;
    const bool progress = line.eventName == QStringLiteral("TransferProgress") ||
                          (line.eventName.isEmpty() && v.size() == 3);
    const bool status = line.eventName == QStringLiteral("TransferStatus") ||
                        (line.eventName.isEmpty() && v.size() == 4);
    if (progress && v.size() == 3) {
        if (const auto count = v[1].asInt16()) {
            emit TransferProgress(v[0].asInt32().value_or(0), *count, v[2].asInt32().value_or(0));
            return;
        }
    } else if (status && v.size() == 4) {
        if (const auto code = v[0].asInt16()) {
            emit TransferStatus(*code, v[1].asDisplayText().value_or(QString()),
                                v[2].asInt32().value_or(0), v[3].asInt32().value_or(0));
            return;
        }
    }
    qWarning("velkar-dock: pen link event %d (%s) with unusable arguments left out",
             line.dispatchId, qPrintable(line.eventName));
}

} // namespace velkar
