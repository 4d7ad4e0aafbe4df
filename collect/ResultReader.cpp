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
constexpr int kListBatchLines = 4096;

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
class LogAppender {
public:
    explicit LogAppender(const QString& path) : file_(path) {
        if (!file_.open(QIODevice::WriteOnly | QIODevice::Append))
            error_ = file_.errorString();
    }
    void write(QByteArrayView bytes) {
        if (error_.isEmpty() && file_.write(bytes.data(), bytes.size()) != bytes.size())
            error_ = file_.errorString();
    }
    void writeLine(QByteArrayView line) {
        write(line);
        write(kLogLineEnd);
    }
    // Closes the file; the reason of the first failure, or empty.
    QString close() {
        if (file_.isOpen()) {
            if (!file_.flush() && error_.isEmpty())
                error_ = file_.errorString();
            file_.close();
        }
        return error_;
    }
    QString path() const { return file_.fileName(); }

private:
    QFile file_;
    QString error_;
};

// Takes the counted lines into the list, a batch at a time.
class ListFiller {
public:
    explicit ListFiller(LineListModel& list) : list_(list) {}
    ~ListFiller() { flush(); }
    void append(QByteArrayView line) {
        batch_.append(QByteArray(line.data(), line.size()));
        if (batch_.size() >= kListBatchLines)
            flush();
    }
    void flush() {
        list_.appendAll(batch_);
        batch_.clear();
    }

private:
    LineListModel& list_;
    QVector<QByteArray> batch_;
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
        pending_.append(bytes.first(cr - bytes.data()));
        onLine_(pending_);
        pending_.clear();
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
            ListFiller list(*window.List1Items);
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
