#pragma once

#include <QDir>
#include <QString>

namespace velkar::test {

// The process's current working folder is shared by the whole test binary (OK.txt goes there,
// the folder chooser starts there): set it for one test and put it back afterwards, whatever
// happens in between.
class CurrentFolder {
public:
    explicit CurrentFolder(const QString& folder) : saved_(QDir::currentPath()) {
        QDir::setCurrent(folder);
    }
    ~CurrentFolder() { QDir::setCurrent(saved_); }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

private:
    QString saved_;
};

} // namespace velkar::test
