#include "devices/controls/ControlsPenLoader.h"

namespace velkar {

using dock::HostLine;
using dock::Value;

ControlsPenLoader::ControlsPenLoader(dock::DockHost& host, QObject* parent)
    : PenLoader(parent), host_(host),
      control_(host, kProgId, [this](const HostLine& line) { onEvent(line); }) {}

void ControlsPenLoader::setPort(qint16 comPort) {
    control_.putPort(PortId, Value::i2(comPort), comPort);
}

void ControlsPenLoader::setPortByReference(qint16& comPort) {
    const std::optional<HostLine> answer = control_.putPort(PortId, Value::refI2(comPort), comPort);
    if (answer) {
        if (const auto it = answer->byReference.find(0); it != answer->byReference.end()) {
            if (const std::optional<qint16> changed = it->asInt16())
                comPort = *changed;
        }
    }
}

void ControlsPenLoader::setFileName(const QString& fullPath) {
    control_.put(FileNameId, Value::str(dock::toHostPath(fullPath, host_.options().paths)),
                 QStringLiteral("FileName"));
}

void ControlsPenLoader::LoadFile() {
    control_.call(LoadFileId, {}, QStringLiteral("LoadFile"));
}

void ControlsPenLoader::QueryOsVersion() {
    control_.call(QueryOsVersionId, {}, QStringLiteral("QueryOsVersion"));
}

void ControlsPenLoader::WakeUp() {
    control_.call(WakeUpId, {}, QStringLiteral("WakeUp"));
}

void ControlsPenLoader::onEvent(const HostLine& line) {
    // The loader has one event.
    // Comport is not read and may hold anything; the message is shown whatever type it came in.
    const QList<Value>& v = line.values;
    if ((line.eventName.isEmpty() || line.eventName == QStringLiteral("ProgressStatus")) &&
        v.size() == 4) {
        const auto percentage = v[1].asInt16();
        const auto status = v[2].asInt16();
        const auto text = v[3].asDisplayText();
        if (percentage && status && text) {
            emit ProgressStatus(v[0].asInt16().value_or(0), *percentage, *status, *text);
            return;
        }
    }
    qWarning("velkar-dock: pen loader event %d (%s) with unusable arguments left out",
             line.dispatchId, qPrintable(line.eventName));
}

} // namespace velkar
