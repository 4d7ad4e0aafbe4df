/*
 * Holds the logic around a simulated pen's state: checking its fields, saving it to JSON and
 * reading it back, filling its memory with scans and producing the data file it would deliver. The
 * table kPenFaults drives the fault settings, so reading, writing and listing them all loop over
 * the same entries. Records are kept as finished text lines: scanLine builds them for addScans and
 * samplePen, and dataFileContent puts them out unchanged below a header. A state read from JSON is
 * returned only when its checks have passed.
 */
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
    // The number is padded to eight digits: index 13 wraps to 1, giving 101 and the code
    // "704100000101".
    return QStringLiteral("7041%1").arg(100 + index % 12, 8, 10, QLatin1Char('0'));
}

// Keeps each record to one line and to characters that Latin-1 can hold, since dataFileContent
// writes one byte per character and ends lines with CR LF. Line breaks, tabs and DEL are refused;
// letters such as "å" pass.
bool isPrintableSingleByte(const QString& line) {
    for (QChar c : line) {
        if (c.unicode() < 0x20 || c.unicode() > 0xFF || c.unicode() == 0x7F)
            return false;
    }
    return true;
}

// JSON numbers arrive as doubles, so a whole number has to be proved: 12.5 is cut to 12, differs
// from itself and is refused. The target type sets the range, and `into` is left alone on failure.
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

// May stop half-way with some faults already set, so the caller must drop `faults` when this
// returns false.
bool readFaults(const QJsonObject& json, PenFaults& faults) {
    for (const PenFaultInfo& fault : kPenFaults) {
        const QJsonValue value = json.value(QLatin1String(fault.key));
        // Only a key that is absent gets the off value; one that is present with null goes on to
        // the type check and is refused.
        if (fault.mayBeMissing && value.isUndefined()) {
            if (fault.kind == PenFaultInfo::Flag)
                faults.*fault.flag = false;
            else
                fault.set(faults, fault.off);
            continue;
        }
        if (fault.kind == PenFaultInfo::Flag) {
            if (!value.isBool())
                return false;
            faults.*fault.flag = value.toBool();
            continue;
        }
        // Read as an int whatever the member's own type, so accepts must pass the number before
        // the setter narrows it.
        int number = 0;
        if (!readInteger(value, number) || !fault.accepts(number))
            return false;
        fault.set(faults, number);
    }
    return true;
}

QJsonObject faultsToJson(const PenFaults& faults) {
    QJsonObject json;
    for (const PenFaultInfo& fault : kPenFaults) {
        json.insert(QLatin1String(fault.key), fault.kind == PenFaultInfo::Flag
                                                  ? QJsonValue(faults.*fault.flag)
                                                  : QJsonValue(fault.get(faults)));
    }
    return json;
}

} // namespace

// A flag is reached through its member pointer. A number goes through a getter and a setter,
// because receiveError is a qint16 and stallPercent is not, while the loops work in int. The keys
// are part of the saved JSON, so changing one makes older states fail to load unless that entry
// may be missing.
const std::array<PenFaultInfo, 9> kPenFaults{{
    {"receive-error", "receiveError", "mottak svarer med feilnummer N (ikke 1)",
     PenFaultInfo::Number, nullptr, [](const PenFaults& f) { return int(f.receiveError); },
     [](PenFaults& f, int v) { f.receiveError = static_cast<qint16>(v); }, 0,
     std::numeric_limits<qint16>::min(), std::numeric_limits<qint16>::max(), 1},
    {"no-answer", "noAnswer", "pennen svarer aldri på pennlinken", PenFaultInfo::Flag,
     &PenFaults::noAnswer},
    {"stall", "stallPercent", "overføringen stopper opp ved N prosent (0 til 100)",
     PenFaultInfo::Number, nullptr, [](const PenFaults& f) { return f.stallPercent; },
     [](PenFaults& f, int v) { f.stallPercent = v; }, -1, 0, 100, -1},
    {"burst", "burst", "flere hendelser kommer i samme øyeblikk", PenFaultInfo::Flag,
     &PenFaults::burst},
    {"no-complete", "noComplete", "vekkingen svarer aldri \"COMPLETE\"", PenFaultInfo::Flag,
     &PenFaults::noComplete},
    {"status-1020", "status1020", "lasting ender med status 1020 i stedet for 1000",
     PenFaultInfo::Flag, &PenFaults::status1020},
    {"percent-range", "percentOutOfRange", "prosenter og antall går under 0 og over 100",
     PenFaultInfo::Flag, &PenFaults::percentOutOfRange},
    {"silent-loader", "silentLoader", "lasteren melder ingenting og gjør ingenting",
     PenFaultInfo::Flag, &PenFaults::silentLoader},
    {"write-ignores-errors", "writeIgnoresErrors",
     "mottak skriver filen uten å se etter feil, og melder fullført", PenFaultInfo::Flag,
     &PenFaults::writeIgnoresErrors, nullptr, nullptr, 0, 0, 0, 0, true},
}};

QStringList PenFaults::namesOn() const {
    QStringList names;
    for (const PenFaultInfo& fault : kPenFaults) {
        if (fault.kind == PenFaultInfo::Flag) {
            // A number counts as on when it differs from its off value, and it is listed with that
            // value after its name.
            if (this->*fault.flag)
                names << QString::fromLatin1(fault.name);
        } else if (const int value = fault.get(*this); value != fault.off) {
            names << QStringLiteral("%1 %2").arg(QLatin1String(fault.name)).arg(value);
        }
    }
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

// Brings a voltage to two decimals: "3.6" becomes "3.60". Text that is no number, such as "3,6"
// with a comma, gives an empty text.
QString batteryText(const QString& input) {
    bool ok = false;
    const double volts = input.trimmed().toDouble(&ok);
    // 9.995 still comes out as "9.99". Anything that rounded to "10.00" would be five characters
    // long, and scanLine would cut it to "10.0".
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

// The first check that fails decides the reason; `reason` may be null and is left alone on
// success.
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
    // Accepts only the form batteryText itself produces, so "3.6" is refused where "3.60" passes.
    if (batteryText(state.battery) != state.battery)
        return damaged(QStringLiteral("ugyldig batterispenning"));
    if (!readInteger(json.value(QLatin1String("port")), state.port) || state.port <= 0)
        return damaged(QStringLiteral("ugyldig COM-port"));
    if (!readInteger(json.value(QLatin1String("clockOffsetSeconds")), state.clockOffsetSeconds))
        return damaged(QStringLiteral("ugyldig klokkeavvik"));
    const QJsonValue records = json.value(QLatin1String("records"));
    // An empty array is a pen with an empty memory; a missing one is an error.
    if (!records.isArray())
        return damaged(QStringLiteral("mangler pennens minne"));
    for (const QJsonValue& record : records.toArray()) {
        if (!record.isString() || !isPrintableSingleByte(record.toString()))
            return damaged(QStringLiteral("ugyldig linje i pennens minne"));
        state.records << record.toString();
    }
    // Without a "faults" object the lookup runs on an empty one, which fails at the first fault
    // that may not be missing.
    if (!readFaults(json.value(QLatin1String("faults")).toObject(), state.faults))
        return damaged(QStringLiteral("ugyldige feilinnstillinger"));
    return state;
}

QString scanLine(const QString& battery, const QDateTime& penTime, const QString& code) {
    const QChar kind = code == PenLink::kTestLabelCode ? u'T' : u'K';
    // The four texts are put in by a single call, so a percent sign inside one of them is not
    // taken for a placeholder. A checkpoint line reads "3.60 24.12.2030 08:15:00 K704100000101".
    return QStringLiteral("%1 %2 %3%4")
        .arg(battery.left(4), penTime.toString(kDateTimeFormat), QString(kind), code);
}

void addScans(PenState& state, int count, const QDateTime& penNow) {
    // Taken before the loop appends, so the checkpoints go on from the memory's size: after 30
    // records the next index is 30, which wraps to 6.
    const int first = static_cast<int>(state.records.size());
    for (int i = 0; i < count; ++i) {
        // Scans lie 45 seconds apart and the last falls on penNow; three of them are set 90, 45
        // and 0 seconds back.
        const QDateTime at = penNow.addSecs(-45LL * (count - 1 - i));
        state.records << scanLine(state.battery, at, checkpointCode(first + i));
    }
}

PenState samplePen(const QDateTime& workstationNow) {
    PenState pen;
    pen.clockOffsetSeconds = -127; // a pen clock that has drifted two minutes behind
    const QDateTime roundStart = pen.penNow(workstationNow).addSecs(-3 * 3600);
    for (int i = 0; i < 30; ++i) {
        // The last scan comes 29 * 347 = 10063 seconds into the round, which leaves it about
        // twelve minutes before the pen's present time.
        const QDateTime at = roundStart.addSecs(i * 347);
        // The guard scans the dock's test label at the start of the round and half-way.
        const QString code = (i == 0 || i == 15) ? PenLink::kTestLabelCode : checkpointCode(i);
        pen.records << scanLine(pen.battery, at, code);
    }
    return pen;
}

QByteArray dataFileContent(const PenState& state, const QDateTime& penNow) {
    // An empty memory gives no content at all, not a header standing alone.
    if (state.records.isEmpty())
        return {};
    QStringList lines;
    lines << QStringLiteral("%1i %2 %3 %4")
                 .arg(state.id, state.type, state.version, penNow.toString(kDateTimeFormat));
    lines << state.records;
    QByteArray content;
    // The last line gets its CR LF as well.
    for (const QString& line : lines)
        content += line.toLatin1() + "\r\n";
    return content;
}

} // namespace velkar
