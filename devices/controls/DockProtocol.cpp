/*
 * Translates between the host's text lines and typed values, and converts those values to what a
 * caller asks for. A line is a run of fields parted by single blanks, and a value is a token of
 * type prefix, colon and content. parseHostLine() therefore splits first and decodes escapes last,
 * through parseValue() and decodeText(). formatValue() and parseValue() read the same two type
 * tables, which keeps prefixes equal in both directions. The parsers refuse a whole line or token
 * at the first malformed part, so a caller never sees half of one.
 */
#include "devices/controls/DockProtocol.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringDecoder>

#include <cmath>
#include <limits>

namespace velkar::dock {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Reads both cases, although encodeText() writes upper case only.
int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::optional<qint64> parseDecimal(QByteArrayView digits) {
    // The largest qint64 has 19 digits, so longer input is refused early; the limit counts a minus
    // sign too. A 19-digit number that still overflows is caught by ok.
    if (digits.isEmpty() || digits.size() > 19)
        return std::nullopt;
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok, 10);
    // toLongLong accepts a leading '+' and blanks; the protocol does not.
    if (!ok || digits.front() == '+' || digits.contains(' '))
        return std::nullopt;
    return value;
}

// The result is narrowed to 32 bits without another check, so low and high must themselves lie
// within the range of qint32.
std::optional<qint32> parseInRange(QByteArrayView digits, qint64 low, qint64 high) {
    const std::optional<qint64> value = parseDecimal(digits);
    if (!value || *value < low || *value > high)
        return std::nullopt;
    return static_cast<qint32>(*value);
}

// The whole-number types of the protocol: token prefix, type and range.
struct WholeType {
    const char* prefix;
    Value::Type type;
    // The bounds are 64 bits wide because ui4 and uint reach 4294967295, which a qint32 cannot
    // hold.
    qint64 low;
    qint64 high;
};
// A new row is enough for formatValue() and parseValue() to handle a type, but Value::asInt32()
// lists its types separately and needs the new one as well.
constexpr WholeType kWholeTypes[] = {
    {"i2", Value::Type::I2, -32768, 32767},
    {"ref-i2", Value::Type::RefI2, -32768, 32767},
    {"i4", Value::Type::I4, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()},
    {"int", Value::Type::Int, std::numeric_limits<qint32>::min(),
     std::numeric_limits<qint32>::max()},
    {"i1", Value::Type::I1, -128, 127},
    {"ui1", Value::Type::UI1, 0, 255},
    {"ui2", Value::Type::UI2, 0, 65535},
    {"ui4", Value::Type::UI4, 0, std::numeric_limits<quint32>::max()},
    {"uint", Value::Type::UInt, 0, std::numeric_limits<quint32>::max()},
};

// The types carried as a decimal number with a fraction: token prefix and type.
struct RealType {
    const char* prefix;
    Value::Type type;
};
constexpr RealType kRealTypes[] = {
    {"r8", Value::Type::R8}, {"r4", Value::Type::R4}, {"date", Value::Type::Date}};

// The exact amounts: currency with four decimals, decimal with any.
bool isExactAmount(Value::Type type, QByteArrayView text) {
    // Currency must carry exactly four decimals: "12.5000" passes and "12.5" does not, while
    // decimal takes both. Neither takes an exponent or a plus sign.
    static const QRegularExpression currency(QStringLiteral("^-?[0-9]+\\.[0-9]{4}$"));
    static const QRegularExpression decimal(QStringLiteral("^-?[0-9]+(\\.[0-9]+)?$"));
    const QString latin = QString::fromLatin1(text);
    return (type == Value::Type::Cy ? currency : decimal).match(latin).hasMatch();
}

// Rounds to the nearest whole number, half to even (the default rounding mode), as automation
// does when it turns a fraction into an integer.
std::optional<qint64> rounded(double value) {
    // Converting a double outside the range of qint64 is undefined in C++. The bound stays a
    // little below the largest qint64, about 9.22e18, and infinities and NaN are refused as well.
    if (!std::isfinite(value) || std::fabs(value) > 9.0e18)
        return std::nullopt;
    // Under that mode 2.5 gives 2 and 3.5 gives 4.
    return static_cast<qint64>(std::nearbyint(value));
}

} // namespace

// Goes through asInt32(), so it takes the same types and rounds in the same way. A number that
// does not fit gives nothing instead of wrapping: ui2:40000 has no 16-bit answer.
std::optional<qint16> Value::asInt16() const {
    const std::optional<qint32> value = asInt32();
    if (!value || *value < std::numeric_limits<qint16>::min() ||
        *value > std::numeric_limits<qint16>::max())
        return std::nullopt;
    return static_cast<qint16>(*value);
}

// Brings each numeric type to 64 bits first and checks the 32-bit range once at the end. Texts,
// lists, Empty and Other have no number and give nullopt; a text such as "12" is not parsed.
std::optional<qint32> Value::asInt32() const {
    std::optional<qint64> whole;
    switch (type) {
    case Type::I2:
    case Type::I4:
    case Type::RefI2:
    case Type::Bool:
    case Type::I1:
    case Type::UI1:
    case Type::UI2:
    case Type::UI4:
    case Type::Int:
    case Type::UInt:
        whole = integer;
        break;
    case Type::R8:
    case Type::R4:
    case Type::Date:
        whole = rounded(real);
        break;
    case Type::Cy:
    case Type::Dec:
        // The exact amount passes through a double before it is rounded, so "2.5000" gives 2, just
        // as the real 2.5 does.
        whole = rounded(text.toDouble());
        break;
    default:
        break;
    }
    // This is where an unsigned value above 2147483647 drops out, such as ui4:3000000000.
    if (!whole || *whole < std::numeric_limits<qint32>::min() ||
        *whole > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return static_cast<qint32>(*whole);
}

std::optional<QString> Value::asText() const {
    if (type == Type::Str || type == Type::RefStr)
        return text;
    return std::nullopt;
}

std::optional<QString> Value::asDisplayText() const {
    if (type == Type::Str || type == Type::RefStr)
        return text;
    // These have no single plain text to show: a list's token would still be escaped, Empty's has
    // no colon to cut at, and Other's holds just a type number.
    if (type == Type::Strs || type == Type::Empty || type == Type::Other)
        return std::nullopt;
    // Reuses the wire form and cuts it after the first colon, so i4:42 shows as "42", cy:12.5000
    // as "12.5000" and a true bool as "1".
    const QByteArray token = formatValue(*this);
    return QString::fromUtf8(token.sliced(token.indexOf(':') + 1));
}

// Escapes each UTF-8 byte that could be mistaken for structure: a blank parts fields, a comma
// parts list elements and % starts an escape. Control and non-ASCII bytes are escaped too, so no
// line break can end up inside a field. "a b" becomes "a%20b" and "é" becomes "%C3%A9".
QByteArray encodeText(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    for (const char c : utf8) {
        // char may be signed; without this cast a byte such as 0xC3 would be negative and would
        // index outside kHex.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x21 || byte > 0x7E || c == '%' || c == ',') {
            out.append('%');
            out.append(kHex[byte >> 4]);
            out.append(kHex[byte & 0xF]);
        } else {
            out.append(c);
        }
    }
    return out;
}

// Collects bytes first and converts them together, since one character may be spread over several
// escapes. Bytes that are not valid UTF-8 become replacement characters; only a broken escape
// gives nullopt.
std::optional<QString> decodeText(QByteArrayView encoded) {
    QByteArray utf8;
    utf8.reserve(encoded.size());
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (c != '%') {
            utf8.append(c);
            continue;
        }
        // Both digits must be there: "%4" at the end is refused, while in "%41" the last index
        // read is 2 of size 3.
        if (i + 2 >= encoded.size())
            return std::nullopt;
        const int high = hexDigit(encoded[i + 1]);
        const int low = hexDigit(encoded[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        utf8.append(static_cast<char>(high * 16 + low));
        // Skips the two digits; the loop's own step passes the percent sign.
        i += 2;
    }
    return QString::fromUtf8(utf8);
}

QByteArray formatValue(const Value& value) {
    using T = Value::Type;
    for (const WholeType& whole : kWholeTypes)
        if (value.type == whole.type)
            return whole.prefix + QByteArray(":") + QByteArray::number(value.integer);
    // The shortest digits that read back as the same double are written, so 0.1 goes out as
    // "r8:0.1" with nothing lost.
    for (const RealType& real : kRealTypes)
        if (value.type == real.type)
            return real.prefix + QByteArray(":") +
                   QByteArray::number(value.real, 'g', QLocale::FloatingPointShortest);
    switch (value.type) {
    case T::Cy:
        return "cy:" + value.text.toLatin1();
    case T::Dec:
        return "dec:" + value.text.toLatin1();
    case T::Str:
        return "str:" + encodeText(value.text);
    case T::RefStr:
        return "ref-str:" + encodeText(value.text);
    case T::Strs: {
        QByteArray out = "strs:";
        for (qsizetype i = 0; i < value.texts.size(); ++i) {
            if (i > 0)
                out.append(',');
            out.append(encodeText(value.texts[i]));
        }
        return out;
    }
    case T::Bool:
        // Any number other than 0 goes out as 1, because parseValue() accepts no bool but 0 and 1.
        return "bool:" + QByteArray::number(value.integer ? 1 : 0);
    case T::Empty:
        return "empty";
    case T::Other:
        return "vt:" + QByteArray::number(value.integer);
    default:
        return "empty"; // the numbers are written above
    }
}

std::optional<Value> parseValue(QByteArrayView token) {
    using T = Value::Type;
    // The one token without a colon, so it has to be recognised before the colon is required.
    if (token == "empty")
        return Value{};
    // Only the first colon parts type from content; later ones belong to the content, as in
    // "str:C:%5Cx.dll".
    const qsizetype colon = token.indexOf(':');
    if (colon <= 0)
        return std::nullopt;
    const QByteArrayView type = token.first(colon);
    const QByteArrayView rest = token.sliced(colon + 1);
    Value value;
    for (const WholeType& whole : kWholeTypes) {
        if (type != whole.prefix)
            continue;
        const std::optional<qint64> number = parseDecimal(rest);
        if (!number || *number < whole.low || *number > whole.high)
            return std::nullopt;
        value.type = whole.type;
        value.integer = *number;
        return value;
    }
    for (const RealType& real : kRealTypes) {
        if (type != real.prefix)
            continue;
        bool ok = false;
        value.real = rest.toByteArray().toDouble(&ok);
        if (!ok)
            return std::nullopt;
        value.type = real.type;
        return value;
    }
    if (type == "cy" || type == "dec") {
        value.type = type == "cy" ? T::Cy : T::Dec;
        if (!isExactAmount(value.type, rest))
            return std::nullopt;
        value.text = QString::fromLatin1(rest);
        return value;
    }
    if (type == "bool") {
        if (rest != "0" && rest != "1")
            return std::nullopt;
        value.type = T::Bool;
        value.integer = rest == "1";
    } else if (type == "vt") {
        const auto number = parseInRange(rest, 0, 0xFFFF);
        if (!number)
            return std::nullopt;
        value.type = T::Other;
        value.integer = *number;
    } else if (type == "str" || type == "ref-str") {
        const std::optional<QString> text = decodeText(rest);
        if (!text)
            return std::nullopt;
        value.type = type == "str" ? T::Str : T::RefStr;
        value.text = *text;
    } else if (type == "strs") {
        value.type = T::Strs;
        // Splitting comes before decoding, so an escaped comma stays inside its element:
        // "strs:a%2Cb,c" gives "a,b" and "c".
        for (const QByteArrayView element : QByteArrayView(rest).toByteArray().split(',')) {
            const std::optional<QString> text = decodeText(element);
            if (!text)
                return std::nullopt;
            value.texts.append(*text);
        }
    } else {
        return std::nullopt;
    }
    return value;
}

// The first field decides the shape: hello, busy, window and ev name themselves, and anything else
// must be an answer that starts with a request's id or "-". The caller has to remove the line feed
// beforehand, since it would otherwise stick to the last field.
std::optional<HostLine> parseHostLine(QByteArrayView line) {
    // Drops the carriage return left over when the host ends its lines the Windows way.
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.isEmpty())
        return std::nullopt;
    const QList<QByteArray> fields = line.toByteArray().split(' ');
    for (const QByteArray& field : fields) {
        if (field.isEmpty())
            return std::nullopt; // two blanks in a row, or one at either end
    }
    HostLine parsed;
    if (fields[0] == "hello") {
        // Version 1 hosts name no architecture; from version 2 on it follows the version.
        if (fields.size() < 3 || fields.size() > 4 || fields[1] != "velkar-dock")
            return std::nullopt;
        const auto version = parseInRange(fields[2], 0, std::numeric_limits<qint32>::max());
        if (!version)
            return std::nullopt;
        parsed.kind = HostLine::Kind::Hello;
        parsed.version = *version;
        if (fields.size() == 4)
            parsed.architecture = QString::fromLatin1(fields[3]);
        return parsed;
    }
    if (fields[0] == "busy" || fields[0] == "window") {
        if (fields.size() != 3)
            return std::nullopt;
        const auto id = parseInRange(fields[1], 1, std::numeric_limits<qint32>::max());
        if (!id)
            return std::nullopt;
        parsed.id = *id;
        if (fields[0] == "busy") {
            const auto seconds = parseInRange(fields[2], 0, std::numeric_limits<qint32>::max());
            if (!seconds)
                return std::nullopt;
            parsed.kind = HostLine::Kind::Busy;
            parsed.seconds = *seconds;
            return parsed;
        }
        const std::optional<QString> title = decodeText(fields[2]);
        if (!title)
            return std::nullopt;
        parsed.kind = HostLine::Kind::Window;
        // Empty fields are refused above, so a missing title needs a sign of its own, "-"; a
        // missing event name uses the same one.
        parsed.title = fields[2] == "-" ? QString() : *title;
        return parsed;
    }
    if (fields[0] == "ev") {
        if (fields.size() < 4)
            return std::nullopt;
        const auto handle = parseInRange(fields[1], 0, std::numeric_limits<qint32>::max());
        // Negative ids are valid here: automation numbers its stock events below zero, such as
        // -600 for a click.
        const auto dispatchId = parseInRange(fields[2], std::numeric_limits<qint32>::min(),
                                             std::numeric_limits<qint32>::max());
        if (!handle || !dispatchId)
            return std::nullopt;
        parsed.kind = HostLine::Kind::Event;
        parsed.handle = *handle;
        parsed.dispatchId = *dispatchId;
        if (fields[3] != "-")
            parsed.eventName = QString::fromUtf8(fields[3]);
        // The event's arguments keep the order in which they were sent, and one unreadable
        // argument refuses the whole event.
        for (qsizetype i = 4; i < fields.size(); ++i) {
            const std::optional<Value> value = parseValue(fields[i]);
            if (!value)
                return std::nullopt;
            parsed.values.append(*value);
        }
        return parsed;
    }
    if (fields.size() < 2)
        return std::nullopt;
    if (fields[0] == "-") {
        // An error that belongs to no request; -1 cannot clash with a real id, as those start at
        // 1. An "ok" without a request is refused further down.
        parsed.id = -1;
    } else {
        const auto id = parseInRange(fields[0], 1, std::numeric_limits<qint32>::max());
        if (!id)
            return std::nullopt;
        parsed.id = *id;
    }
    if (fields[1] == "error") {
        // The code must be written with all eight digits, the form that hresultText() produces.
        if (fields.size() < 4 || fields[2].size() != 8)
            return std::nullopt;
        bool ok = false;
        parsed.hresult = fields[2].toUInt(&ok, 16);
        const std::optional<QString> text = decodeText(fields[3]);
        if (!ok || !text)
            return std::nullopt;
        parsed.kind = HostLine::Kind::Error;
        parsed.errorText = *text;
        // Named details: "server=str:C:%5Cx.dll missing=str:MSVBVM60.DLL".
        for (qsizetype i = 4; i < fields.size(); ++i) {
            // A name of at least one character is required. With no "=" or a leading one there is
            // no value, and the function returns before first(equals) could be given -1.
            const qsizetype equals = fields[i].indexOf('=');
            const std::optional<Value> value =
                equals > 0 ? parseValue(QByteArrayView(fields[i]).sliced(equals + 1))
                           : std::nullopt;
            if (!value)
                return std::nullopt;
            parsed.details.insert(QString::fromLatin1(fields[i].first(equals)), *value);
        }
        return parsed;
    }
    if (fields[1] != "ok" || parsed.id < 0)
        return std::nullopt;
    parsed.kind = HostLine::Kind::Ok;
    for (qsizetype i = 2; i < fields.size(); ++i) {
        const QByteArray& field = fields[i];
        const qsizetype equals = field.indexOf('=');
        const qsizetype colon = field.indexOf(':');
        // An "=" counts as a separator only ahead of the first colon, because encodeText() leaves
        // "=" as it is. "0=i2:5" is thus a by-reference value for position 0, while "str:a=b" is a
        // result whose text contains the sign.
        if (equals > 0 && (colon < 0 || equals < colon)) {
            const QByteArrayView name = QByteArrayView(field).first(equals);
            const std::optional<Value> value = parseValue(QByteArrayView(field).sliced(equals + 1));
            if (!value)
                return std::nullopt;
            // Positions are digits, so a lower-case first letter is enough to tell a detail's name
            // from a position.
            if (name.front() >= 'a' &&
                name.front() <= 'z') { // a named detail, as "describe" answers
                parsed.details.insert(QString::fromLatin1(name), *value);
                continue;
            }
            const auto position = parseInRange(name, 0, 255);
            // A position given twice is refused, so that neither value silently replaces the
            // other.
            if (!position || parsed.byReference.contains(*position))
                return std::nullopt;
            parsed.byReference.insert(*position, *value);
        } else if (i == 2 && fields.size() == 3 && field.indexOf(':') < 0 && field != "empty") {
            // The answer to "create": the control's handle, a bare number.
            const auto handle = parseInRange(field, 0, std::numeric_limits<qint32>::max());
            if (!handle)
                return std::nullopt;
            parsed.handle = *handle;
            // Tells the caller that the answer was a bare handle and not a typed result: "5 ok 7"
            // sets handle 7 and leaves values empty.
            parsed.bareNumber = true;
        } else {
            // The result comes first and once; by-reference values follow it.
            const std::optional<Value> value = parseValue(field);
            // "7 ok i4:5 0=i2:3" is accepted, whereas "7 ok 0=i2:3 i4:5" and a second result are
            // refused.
            if (!value || !parsed.values.isEmpty() || !parsed.byReference.isEmpty())
                return std::nullopt;
            parsed.values.append(*value);
        }
    }
    return parsed;
}

// Writes the fields as they are, so each must already be free of blanks and line breaks and must
// not be empty; text gets that way through encodeText() or formatValue(). Id 7, verb "create" and
// the field "str:A" give "7 create str:A" and a line feed.
QByteArray formatRequest(qint64 id, QByteArrayView verb, const QList<QByteArray>& fields) {
    QByteArray line = QByteArray::number(id);
    line.append(' ');
    line.append(verb);
    for (const QByteArray& field : fields) {
        line.append(' ');
        line.append(field);
    }
    line.append('\n');
    return line;
}

QString hresultText(quint32 hresult) {
    // Pads to eight digits and raises the letters, so 0x8007000e reads "8007000E" and 5 reads
    // "00000005".
    return QStringLiteral("%1").arg(hresult, 8, 16, QLatin1Char('0')).toUpper();
}

} // namespace velkar::dock
