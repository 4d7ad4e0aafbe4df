#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace velkar {

// Motorola S-record images as the pen loader reads them: one record a line, "S", a type digit,
// then hexadecimal pairs for the byte count, the address, the data and the checksum (the ones'
// complement of the low byte of the sum of count, address and data). A line ends at a carriage
// return, a line feed, or a carriage return and line feed. An image file of any size is read
// in blocks.

// What a check of a whole image found.
struct ImageCheck {
    bool ok = false;
    QString error;        // why the image was refused, for the loader's status text
    int records = 0;      // records read
    qint64 dataBytes = 0; // data bytes of the S1, S2 and S3 records
    // The pen ID stamped in the image: the four ASCII digits that follow the first "ID=" in
    // the data of a data record. Program images carry the placeholder "9999" there.
    std::optional<QString> penId;
};

ImageCheck checkImageText(const QByteArray& text);
ImageCheck checkImageFile(const QString& path);

// One record with the right byte count and checksum, e.g. srecordLine(3, 0x1000, data).
QByteArray srecordLine(int type, quint32 address, const QByteArray& data);

// An OS image is named by the pen type and version it brings: "LBBV0237.S32" gives type "LBB"
// and version "V02.37". Any other name is a program image.
struct OsImageName {
    QString type;
    QString version;
};
std::optional<OsImageName> osImageFromFileName(const QString& fileName);

// Small sample images of our own making for tests and demonstrations: the OS images
// "LBBV0237.S32" and "XBQV0205.S32" and the program images "KVTIDR.S32" and "KVTOSE2.S32",
// each program image with exactly one record holding the placeholder "ID=9999".
QByteArray sampleImage(const QString& fileName);
inline const QStringList kSampleImageNames = {
    QStringLiteral("LBBV0237.S32"), QStringLiteral("XBQV0205.S32"), QStringLiteral("KVTIDR.S32"),
    QStringLiteral("KVTOSE2.S32")};
// Writes the four sample images into `folder`, replacing files of the same names.
bool writeSampleImages(const QString& folder, QString* error = nullptr);

} // namespace velkar
