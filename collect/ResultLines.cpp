/*
 * Turns the raw bytes of the pen's file into lines and reads facts from a single line. The
 * splitter passes each finished line to its handler and carries two things between pieces: the
 * text of an unfinished line, and whether the last piece ended in a carriage return. The other
 * functions keep no state and look at fixed columns of the line they are given.
 */
#include "collect/ResultLines.h"

#include "devices/PenLink.h"

#include <algorithm>
#include <cstring>

namespace velkar {
namespace {

const QByteArray kLeftOutCode = PenLink::kTestLabelCode.toLatin1();
const qsizetype kLeftOutCodeLength = kLeftOutCode.size();

bool isBlank(char c) {
    return c == ' ';
}

} // namespace

bool isLeftOut(const char* line, qsizetype length) {
    // Column 27 is offset 26; the length test comes first so that the comparison never reads past
    // a short line.
    return length >= kLeftOutColumn - 1 + kLeftOutCodeLength &&
           std::memcmp(line + kLeftOutColumn - 1, kLeftOutCode.constData(), kLeftOutCodeLength) ==
               0;
}

void LineSplitter::feed(QByteArrayView bytes) {
    // An empty piece leaves the flag set, so the line feed may still come later.
    if (afterCarriageReturn_ && !bytes.isEmpty()) {
        afterCarriageReturn_ = false;
        if (bytes.front() == '\n')
            bytes = bytes.sliced(1);
    }
    while (!bytes.isEmpty()) {
        const auto* cr = static_cast<const char*>(std::memchr(bytes.data(), '\r', bytes.size()));
        if (!cr) {
            pending_.append(bytes);
            return;
        }
        const QByteArrayView rest = bytes.first(cr - bytes.data());
        if (pending_.isEmpty()) {
            // The view points into the caller's piece, or below into pending_, which is cleared
            // next: a handler that keeps the line must copy it.
            onLine_(rest); // the whole line is in this piece: no copy
        } else {
            pending_.append(rest);
            onLine_(pending_);
            pending_.clear();
        }
        bytes = bytes.sliced(cr - bytes.data() + 1);
        if (bytes.isEmpty())
            afterCarriageReturn_ = true;
        else if (bytes.front() == '\n')
            bytes = bytes.sliced(1);
    }
}

void LineSplitter::finish() {
    // A file that ends in a line end gives no extra empty line here.
    if (!pending_.isEmpty())
        onLine_(pending_);
    pending_.clear();
    afterCarriageReturn_ = false;
}

LineClass classifyLine(QByteArrayView line) {
    return {isIdLine(line.data(), line.size()), isLeftOut(line.data(), line.size())};
}

std::optional<float> batteryVoltage(QByteArrayView line) {
    QByteArrayView text = line.first(std::min<qsizetype>(kIdLength, line.size()));
    while (!text.isEmpty() && isBlank(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isBlank(text.back()))
        text.chop(1);

    double value = 0;
    double scale = 1; // the place value of the next digit after the separator
    bool negative = false;
    bool anyDigit = false;
    bool afterSeparator = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 0 && (c == '+' || c == '-')) {
            negative = c == '-';
        } else if (c >= '0' && c <= '9') {
            anyDigit = true;
            // "3,75" gives 3, then adds 7 * 0.1 and 5 * 0.01.
            if (afterSeparator)
                value += (c - '0') * (scale /= 10);
            else
                value = value * 10 + (c - '0');
        } else if ((c == '.' || c == ',') && !afterSeparator) {
            afterSeparator = true;
        } else {
            return std::nullopt;
        }
    }
    // Blanks, a lone sign or a lone separator get here without a digit.
    if (!anyDigit)
        return std::nullopt;
    return static_cast<float>(negative ? -value : value);
}

QString voltageText(float voltage, const QLocale& locale) {
    QString text = QString::number(static_cast<double>(voltage), 'f', 2);
    text.replace(u'.', locale.decimalPoint());
    return text;
}

} // namespace velkar
