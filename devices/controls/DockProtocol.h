#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace velkar::dock {

// One typed value of the dock host's line protocol (docs/dock-protocol.md): what crosses to the
// host's automation calls and comes back as results, by-reference values and event arguments.
struct Value {
    enum class Type {
        I2,
        I4,
        Str,
        RefI2,
        RefStr,
        Strs,
        Bool,
        R8,
        Empty,
        Other,
        // The other numbers a control may give in a result or an event.
        I1,
        UI1,
        UI2,
        UI4,
        Int,
        UInt,
        R4,
        Cy,
        Date,
        Dec
    };

    Type type = Type::Empty;
    qint64 integer = 0; // I2, I4, RefI2, I1, UI1, UI2, UI4, Int, UInt, Bool (0 or 1); the
                        // VARTYPE number for Other
    double real = 0;    // R8, R4, Date (the OLE date number)
    QString text;       // Str, RefStr; Cy and Dec: the exact amount in decimal ("-12.3400")
    QStringList texts;  // Strs

    static Value i2(qint16 v) { return {Type::I2, v, 0, {}, {}}; }
    static Value i4(qint32 v) { return {Type::I4, v, 0, {}, {}}; }
    static Value refI2(qint16 v) { return {Type::RefI2, v, 0, {}, {}}; }
    static Value str(const QString& v) { return {Type::Str, 0, 0, v, {}}; }
    static Value refStr(const QString& v) { return {Type::RefStr, 0, 0, v, {}}; }
    static Value strs(const QStringList& v) { return {Type::Strs, 0, 0, {}, v}; }

    // The value as a 16-bit whole number when it is a number that fits: whole numbers as they
    // are, the others rounded to the nearest (half to even, as automation converts them).
    std::optional<qint16> asInt16() const;
    // Likewise in 32 bits.
    std::optional<qint32> asInt32() const;
    // The text of a Str or RefStr.
    std::optional<QString> asText() const;
    // The text of a Str or RefStr, or a number written out as the token carries it; for a text
    // the user is shown, whatever type the control chose for it.
    std::optional<QString> asDisplayText() const;

    bool operator==(const Value&) const = default;
};

// Texts travel percent-encoded: UTF-8 bytes outside '!'..'~', and '%' and ',', as %XX.
QByteArray encodeText(const QString& text);
// Nothing when the text is not well formed (a '%' without two hex digits).
std::optional<QString> decodeText(QByteArrayView encoded);

QByteArray formatValue(const Value& value);
std::optional<Value> parseValue(QByteArrayView token);

// A line from the host, parsed.
struct HostLine {
    enum class Kind { Hello, Ok, Error, Event, Busy, Window };

    Kind kind = Kind::Ok;
    qint64 id = -1;               // Ok, Error, Busy, Window: the request's id; -1 for "- error"
    int version = 0;              // Hello
    QString architecture;         // Hello: "x86", "x64"; empty from a host that names none
    int seconds = 0;              // Busy: how long the request has run
    QString title;                // Window: the window's title
    QList<Value> values;          // Ok: the result (if any); Event: the arguments
    QMap<int, Value> byReference; // Ok: "<n>=<value>" by argument position
    quint32 hresult = 0;          // Error
    QString errorText;            // Error
    QMap<QString, Value> details; // Error: "<name>=<value>" after the text; Ok: likewise, what
                                  // "describe" found
    int handle = 0;               // Event; Ok to "create" (bareNumber)
    bool bareNumber = false;      // Ok: the answer carried a bare number (a control's handle)
    int dispatchId = 0;           // Event
    QString eventName;            // Event; empty when the host sent "-"
};

// Nothing when the line does not follow the protocol. The line comes without its LF; a CR
// before it is ignored.
std::optional<HostLine> parseHostLine(QByteArrayView line);

// "<id> put <handle> <dispid> <value>", "<id> call <handle> <dispid> <values...>", ...
QByteArray formatRequest(qint64 id, QByteArrayView verb, const QList<QByteArray>& fields);

// "80040154" for an HRESULT.
QString hresultText(quint32 hresult);

} // namespace velkar::dock
