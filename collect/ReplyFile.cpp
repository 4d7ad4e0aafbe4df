#include "collect/ReplyFile.h"

#include <QFile>

namespace velkar {

QString writeReplyFile() {
    // A bare name: the file lands in the current working folder, wherever that is.
    QFile reply(PenLink::kReplyFileName);
    if (!reply.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return reply.errorString();
    const QByteArray content = "OK\r\n";
    if (reply.write(content) != content.size() || !reply.flush())
        return reply.errorString();
    reply.close();
    return {};
}

} // namespace velkar
