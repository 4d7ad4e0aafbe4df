#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QLocale>
#include <QString>

#include <cstring>
#include <functional>
#include <optional>

namespace velkar {

// The lines of the pen's file, and what each of them is.

// Cuts the bytes of the pen's file into lines. A line ends at a carriage return or at a
// carriage return and line feed, neither of which belongs to it; a line feed on its own is part
// of the line. Text after the last line end is a line of its own. Bytes may come in pieces of
// any size.
class LineSplitter {
public:
    using LineHandler = std::function<void(QByteArrayView line)>;
    explicit LineSplitter(LineHandler onLine) : onLine_(std::move(onLine)) {}

    void feed(QByteArrayView bytes);
    // Hands on the text after the last line end, if any.
    void finish();

private:
    LineHandler onLine_;
    QByteArray pending_;
    bool afterCarriageReturn_ = false; // a line feed that follows now closes a CR LF pair
};

// What a received line is to the result reader (columns count from 1, one byte a character).
struct LineClass {
    bool idLine = false;  // "i" in column 5: columns 1 to 4 hold the pen ID
    bool leftOut = false; // the test-label code in columns 27 to 38: not listed, logged, counted
};
LineClass classifyLine(QByteArrayView line);

// The battery voltage that the line's first four characters give: with blanks around them
// ignored they must be a plain decimal number (optional sign, digits, at most one "." or ",").
std::optional<float> batteryVoltage(QByteArrayView line);

// The voltage as the panel shows it: two decimals after the locale's decimal separator.
QString voltageText(float voltage, const QLocale& locale = QLocale());

// Columns count from 1, one byte a character.
inline constexpr qsizetype kIdMarkColumn = 5;   // "i" here marks an ID line
inline constexpr qsizetype kIdLength = 4;       // the pen ID in the columns before it
inline constexpr qsizetype kLeftOutColumn = 27; // where the test-label code begins

// Whether a line is an ID line or a left-out line. The reader asks this of every line of large
// files, so it is kept to a few instructions.
inline bool isIdLine(const char* line, qsizetype length) {
    return length >= kIdMarkColumn && line[kIdMarkColumn - 1] == 'i';
}
bool isLeftOut(const char* line, qsizetype length);

} // namespace velkar
