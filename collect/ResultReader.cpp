#include "collect/ResultReader.h"

#include "common/Cp1252.h"
#include "common/FolderPath.h"

#include <QFile>
#include <QVector>

#include <cstring>

namespace velkar {
namespace {

const QString kDataFileName = QStringLiteral("PLDATA.OPL");
const QString kLogFileName = QStringLiteral("OPL.log");
const QByteArray kLogLineEnd = "\r\n";
const QByteArray kLeftOutCode = "121223233434";
constexpr qsizetype kLeftOutColumn = 27; // counted from 1
constexpr qsizetype kIdMarkColumn = 5;
constexpr qsizetype kIdLength = 4;
constexpr qint64 kReadChunkBytes = 64 * 1024;
// The list is filled in batches: one view update per batch keeps large files quick.
constexpr qsizetype kListBatchBytes = 1024 * 1024;
// The log is written in pieces of this size, not a line at a time.
constexpr qsizetype kLogPieceBytes = 256 * 1024;

bool isBlank(char c) {
    return c == ' ';
}

// What one call of the reader finds.
struct Findings {
    QString penId;
    float voltage = 0;
    qint32 codes = 0;
};

// OPL.log opened for appending. The file only ever grows: it is never truncated, and once a
// write has failed nothing more is written, so a half-failed entry is not followed by more.
// Lines are gathered and written in large pieces: a write per line would cost more than all
// the rest of the reading.
class LogAppender {
public:
    explicit LogAppender(const QString& path) : file_(path) {
        if (!file_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            error_ = file_.errorString();
        pending_.reserve(kLogPieceBytes + 1024);
    }
    void write(QByteArrayView bytes) {
        pending_.append(bytes);
        if (pending_.size() >= kLogPieceBytes)
            writePending();
    }
    void writeLine(QByteArrayView line) {
        write(line);
        write(kLogLineEnd);
    }
    // Writes what is gathered and closes the file; the reason of the first failure, or empty.
    QString close() {
        writePending();
        if (file_.isOpen())
            file_.close();
        return error_;
    }
    QString path() const { return file_.fileName(); }

private:
    void writePending() {
        if (error_.isEmpty() && file_.write(pending_) != pending_.size())
            error_ = file_.errorString();
        pending_.clear(); // keeps its room for the next piece
    }

    QFile file_;
    QString error_;
    QByteArray pending_;
};

// Takes the counted lines into the list, a batch at a time.
class ListFiller {
public:
    ListFiller(LineListModel& list, qint64 expectedBytes) : list_(list) {
        list_.reserveBytes(expectedBytes);
        batch_.reserve(kListBatchBytes + 1024);
    }
    ~ListFiller() { flush(); }
    void append(QByteArrayView line) {
        batch_.append(line);
        lineEnds_.append(batch_.size());
        if (batch_.size() >= kListBatchBytes)
            flush();
    }
    void flush() {
        list_.appendPacked(batch_, lineEnds_);
        batch_.clear();
        lineEnds_.clear();
    }

private:
    LineListModel& list_;
    QByteArray batch_;
    QVector<qsizetype> lineEnds_;
};

void takeLine(QByteArrayView line, Findings& found, LogAppender& log, ListFiller& list) {
    const LineClass kind = classifyLine(line);
    if (kind.idLine)
        found.penId = fromCp1252(line.first(kIdLength));
    if (kind.leftOut)
        return;
    log.writeLine(line);
    list.append(line);
    ++found.codes;
    if (const std::optional<float> voltage = batteryVoltage(line))
        found.voltage = *voltage;
}

// Reads the file line by line into the findings, the log and the list; the reason of a read
// failure, or empty.
QString readLines(QFile& data, Findings& found, LogAppender& log, ListFiller& list) {
    LineSplitter splitter([&](QByteArrayView line) { takeLine(line, found, log, list); });
    QByteArray chunk(kReadChunkBytes, Qt::Uninitialized);
    for (;;) {
        const qint64 got = data.read(chunk.data(), chunk.size());
        if (got < 0)
            return data.errorString();
        if (got == 0)
            break;
        splitter.feed(QByteArrayView(chunk.constData(), got));
    }
    splitter.finish();
    return {};
}

QString cannotReadText(const QString& path, const QString& reason) {
    return QStringLiteral("Filen %1 kunne ikke leses:\r\n%2").arg(path, reason);
}

QString cannotLogText(const QString& path, const QString& reason) {
    return QStringLiteral("Loggfilen %1 kunne ikke skrives:\r\n%2\r\n"
                          "Dataene fra pennen er ikke ført fullstendig i loggen.")
        .arg(path, reason);
}

void showFindings(frmDataInn& window, const Findings& found) {
    window.Frame1->setVisible(true);
    window.Label5[3]->setText(found.penId);
    window.Label5[5]->setText(voltageText(found.voltage));
    window.Label5[6]->setText(QString::number(found.codes));
}

} // namespace

void LineSplitter::feed(QByteArrayView bytes) {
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
    if (!pending_.isEmpty())
        onLine_(pending_);
    pending_.clear();
    afterCarriageReturn_ = false;
}

LineClass classifyLine(QByteArrayView line) {
    LineClass kind;
    kind.idLine = line.size() >= kIdMarkColumn && line[kIdMarkColumn - 1] == 'i';
    const qsizetype leftOutEnd = kLeftOutColumn - 1 + kLeftOutCode.size();
    kind.leftOut = line.size() >= leftOutEnd &&
                   line.sliced(kLeftOutColumn - 1, kLeftOutCode.size()) == kLeftOutCode;
    return kind;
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
    if (!anyDigit)
        return std::nullopt;
    return static_cast<float>(negative ? -value : value);
}

QString voltageText(float voltage, const QLocale& locale) {
    QString text = QString::number(static_cast<double>(voltage), 'f', 2);
    text.replace(u'.', locale.decimalPoint());
    return text;
}

QByteArray logHeader(const QDateTime& now) {
    return now.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")).toLatin1() + "  " +
           QByteArray(26, '-');
}

void Visdata(frmDataInn& window) {
    window.List1Items->clear();
    window.Bar1->setValue(0);

    QString dataPath = findFileCaseBlind(window.DataMappe, kDataFileName);
    if (dataPath.isEmpty())
        dataPath = window.DataMappe + kDataFileName;
    QFile data(dataPath);
    Findings found;
    QStringList problems;
    if (!data.open(QIODevice::ReadOnly)) {
        // Nothing was read, so the log gets no entry: an empty one would claim a fetch of no codes.
        problems.append(cannotReadText(dataPath, data.errorString()));
    } else {
        LogAppender log(window.DataMappe + kLogFileName);
        log.write(kLogLineEnd);
        log.writeLine(logHeader(window.services().clock.localNow()));
        {
            // Every counted line is in the file, so the list never needs more than its size.
            ListFiller list(*window.List1Items, data.size());
            if (const QString readError = readLines(data, found, log, list); !readError.isEmpty())
                problems.append(cannotReadText(dataPath, readError));
        }
        data.close();
        if (const QString logError = log.close(); !logError.isEmpty())
            problems.append(cannotLogText(log.path(), logError));
    }
    showFindings(window, found);
    for (const QString& problem : problems)
        window.services().dialogs.message(problem, Dialogs::Icon::Error);
}

} // namespace velkar
