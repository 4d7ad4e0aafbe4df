// The reading of the pen's file: the line splitter fed in pieces of any size, the line
// classification, the pen ID and the battery voltage of every line.
#include "collect/ResultLines.h"
#include "fuzz/FuzzCheck.h"

#include <QByteArray>
#include <QList>

#include <cmath>
#include <cstdint>

namespace {

QList<QByteArray> splitInPieces(const QByteArray& text, const QByteArray& pieceSizes) {
    QList<QByteArray> lines;
    velkar::LineSplitter splitter([&](QByteArrayView line) { lines.append(line.toByteArray()); });
    qsizetype at = 0;
    for (qsizetype i = 0; at < text.size(); ++i) {
        const qsizetype piece = pieceSizes.isEmpty()
                                    ? text.size()
                                    : 1 + static_cast<quint8>(pieceSizes[i % pieceSizes.size()]);
        splitter.feed(QByteArrayView(text).sliced(at, std::min(piece, text.size() - at)));
        at += piece;
    }
    splitter.finish();
    return lines;
}

// The lines as the documented rule gives them: CR and CR LF end a line, a lone LF belongs to it.
QList<QByteArray> expectedLines(const QByteArray& text) {
    QList<QByteArray> lines;
    QByteArray line;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            line += text[i];
            continue;
        }
        lines.append(line);
        line.clear();
        if (i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
    }
    if (!line.isEmpty())
        lines.append(line);
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte says how many of the following bytes give the piece sizes.
    const QByteArray input(reinterpret_cast<const char*>(data), size);
    const qsizetype sizesLength = input.isEmpty() ? 0 : static_cast<quint8>(input[0]) % 8;
    const QByteArray pieceSizes = input.mid(1, sizesLength);
    const QByteArray text = input.mid(1 + sizesLength);

    const QList<QByteArray> lines = splitInPieces(text, pieceSizes);
    FUZZ_CHECK(lines == expectedLines(text));

    for (const QByteArray& line : lines) {
        FUZZ_CHECK(!line.contains('\r'));
        const velkar::LineClass kind = velkar::classifyLine(line);
        if (kind.idLine)
            FUZZ_CHECK(line.size() >= 5 && line[4] == 'i');
        if (kind.leftOut)
            FUZZ_CHECK(line.mid(26, 12) == "121223233434");
        if (const std::optional<float> voltage = velkar::batteryVoltage(line)) {
            FUZZ_CHECK(std::isfinite(*voltage));
            FUZZ_CHECK(std::fabs(*voltage) < 10000);
            FUZZ_CHECK(!velkar::voltageText(*voltage).isEmpty());
        }
    }
    return 0;
}
