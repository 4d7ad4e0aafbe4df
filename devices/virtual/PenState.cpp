#include "devices/virtual/PenState.h"

#include "devices/PenLink.h"
#include "devices/PenLoader.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <limits>

namespace velkar {
namespace {

const QString kDateTimeFormat = QStringLiteral("dd.MM.yyyy HH:mm:ss");

// Twelve checkpoints of a guard round; a scan takes the next one in turn.
QString checkpointCode(int index) {
    return QStringLiteral("7041%1").arg(100 + index % 12, 8, 10, QLatin1Char('0'));
}

bool isPrintableSingleByte(const QString& line) {
    for (QChar c : line) {
        if (c.unicode() < 0x20 || c.unicode() > 0xFF || c.unicode() == 0x7F)
            return false;
    }
    return true;
}

template <typename T> bool readInteger(const QJsonValue& value, T& into) {
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    if (number != static_cast<double>(static_cast<qint64>(number)) ||
        number < std::numeric_limits<T>::min() || number > std::numeric_limits<T>::max())
        return false;
    into = static_cast<T>(number);
    return true;
}

bool readFaults(const QJsonObject& json, PenFaults& faults) {
    const auto flag = [&](const char* key, bool& into) {
        const QJsonValue value = json.value(QLatin1String(key));
        if (!value.isBool())
            return false;
        into = value.toBool();
        return true;
    };
    // A fault added later: state files written before it lack it.
    const QJsonValue writeIgnoresErrors = json.value(QLatin1String("writeIgnoresErrors"));
    if (!writeIgnoresErrors.isUndefined() && !writeIgnoresErrors.isBool())
        return false;
    faults.writeIgnoresErrors = writeIgnoresErrors.toBool(false);
    return readInteger(json.value(QLatin1String("receiveError")), faults.receiveError) &&
           faults.receiveError != 1 &&
           readInteger(json.value(QLatin1String("stallPercent")), faults.stallPercent) &&
           faults.stallPercent >= -1 && faults.stallPercent <= 100 &&
           flag("noAnswer", faults.noAnswer) && flag("burst", faults.burst) &&
           flag("noComplete", faults.noComplete) && flag("status1020", faults.status1020) &&
           flag("percentOutOfRange", faults.percentOutOfRange) &&
           flag("silentLoader", faults.silentLoader);
}

QJsonObject faultsToJson(const PenFaults& faults) {
    return QJsonObject{{"receiveError", faults.receiveError},
                       {"noAnswer", faults.noAnswer},
                       {"stallPercent", faults.stallPercent},
                       {"burst", faults.burst},
                       {"noComplete", faults.noComplete},
                       {"status1020", faults.status1020},
                       {"percentOutOfRange", faults.percentOutOfRange},
                       {"silentLoader", faults.silentLoader},
                       {"writeIgnoresErrors", faults.writeIgnoresErrors}};
}

} // namespace

QStringList PenFaults::namesOn() const {
    QStringList names;
    if (receiveError != 0)
        names << QStringLiteral("receive-error %1").arg(receiveError);
    if (noAnswer)
        names << QStringLiteral("no-answer");
    if (stallPercent >= 0)
        names << QStringLiteral("stall %1").arg(stallPercent);
    if (burst)
        names << QStringLiteral("burst");
    if (noComplete)
        names << QStringLiteral("no-complete");
    if (status1020)
        names << QStringLiteral("status-1020");
    if (percentOutOfRange)
        names << QStringLiteral("percent-range");
    if (silentLoader)
        names << QStringLiteral("silent-loader");
    if (writeIgnoresErrors)
        names << QStringLiteral("write-ignores-errors");
    return names;
}

bool isPenType(const QString& text) {
    return text == PenLoader::kTypeLbb || text == PenLoader::kTypeXaq ||
           text == PenLoader::kTypeXbq;
}

bool isPenId(const QString& text) {
    static const QRegularExpression fourDigits(QStringLiteral("^[0-9]{4}$"));
    return fourDigits.match(text).hasMatch();
}

bool isPenVersion(const QString& text) {
    static const QRegularExpression version(QStringLiteral("^V[0-9]{2}\\.[0-9]{2}$"));
    return version.match(text).hasMatch();
}

QString batteryText(const QString& input) {
    bool ok = false;
    const double volts = input.trimmed().toDouble(&ok);
    if (!ok || volts < 0 || volts > 9.995)
        return {};
    return QString::number(volts, 'f', 2);
}

QJsonObject toJson(const PenState& state) {
    return QJsonObject{{"type", state.type},
                       {"version", state.version},
                       {"id", state.id},
                       {"port", state.port},
                       {"battery", state.battery},
                       {"clockOffsetSeconds", static_cast<double>(state.clockOffsetSeconds)},
                       {"records", QJsonArray::fromStringList(state.records)},
                       {"faults", faultsToJson(state.faults)}};
}

std::optional<PenState> penStateFromJson(const QJsonObject& json, QString* reason) {
    const auto damaged = [&](const QString& what) {
        if (reason)
            *reason = what;
        return std::nullopt;
    };
    PenState state;
    state.type = json.value(QLatin1String("type")).toString();
    state.version = json.value(QLatin1String("version")).toString();
    state.id = json.value(QLatin1String("id")).toString();
    state.battery = json.value(QLatin1String("battery")).toString();
    if (!isPenType(state.type))
        return damaged(QStringLiteral("ugyldig pennetype"));
    if (!isPenVersion(state.version))
        return damaged(QStringLiteral("ugyldig OS-versjon"));
    if (!isPenId(state.id))
        return damaged(QStringLiteral("ugyldig ID"));
    if (batteryText(state.battery) != state.battery)
        return damaged(QStringLiteral("ugyldig batterispenning"));
    if (!readInteger(json.value(QLatin1String("port")), state.port) || state.port <= 0)
        return damaged(QStringLiteral("ugyldig COM-port"));
    if (!readInteger(json.value(QLatin1String("clockOffsetSeconds")), state.clockOffsetSeconds))
        return damaged(QStringLiteral("ugyldig klokkeavvik"));
    const QJsonValue records = json.value(QLatin1String("records"));
    if (!records.isArray())
        return damaged(QStringLiteral("mangler pennens minne"));
    for (const QJsonValue& record : records.toArray()) {
        if (!record.isString() || !isPrintableSingleByte(record.toString()))
            return damaged(QStringLiteral("ugyldig linje i pennens minne"));
        state.records << record.toString();
    }
    if (!readFaults(json.value(QLatin1String("faults")).toObject(), state.faults))
        return damaged(QStringLiteral("ugyldige feilinnstillinger"));
    return state;
}

QString scanLine(const QString& battery, const QDateTime& penTime, const QString& code) {
    const QChar kind = code == PenLink::kTestLabelCode ? u'T' : u'K';
    return QStringLiteral("%1 %2 %3%4")
        .arg(battery.left(4), penTime.toString(kDateTimeFormat), QString(kind), code);
}

void addScans(PenState& state, int count, const QDateTime& penNow) {
    const int first = static_cast<int>(state.records.size());
    for (int i = 0; i < count; ++i) {
        const QDateTime at = penNow.addSecs(-45LL * (count - 1 - i));
        state.records << scanLine(state.battery, at, checkpointCode(first + i));
    }
}

PenState samplePen(const QDateTime& workstationNow) {
    PenState pen;
    pen.clockOffsetSeconds = -127; // a pen clock that has drifted two minutes behind
    const QDateTime roundStart = pen.penNow(workstationNow).addSecs(-3 * 3600);
    for (int i = 0; i < 30; ++i) {
        const QDateTime at = roundStart.addSecs(i * 347);
        // The guard scans the dock's test label at the start of the round and half-way.
        const QString code = (i == 0 || i == 15) ? PenLink::kTestLabelCode : checkpointCode(i);
        pen.records << scanLine(pen.battery, at, code);
    }
    return pen;
}

QByteArray dataFileContent(const PenState& state, const QDateTime& penNow) {
    if (state.records.isEmpty())
        return {};
    QStringList lines;
    lines << QStringLiteral("%1i %2 %3 %4")
                 .arg(state.id, state.type, state.version, penNow.toString(kDateTimeFormat));
    lines << state.records;
    QByteArray content;
    for (const QString& line : lines)
        content += line.toLatin1() + "\r\n";
    return content;
}

} // namespace velkar
