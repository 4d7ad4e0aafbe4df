// A program that owns a dock host and can be killed: starts the fake host through the pen
// link, prints "host <pid>" and runs until it is killed.
//
//     dock_owner <fake host> <script file>
#include "devices/controls/ControlsDock.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

class SilentDialogs final : public velkar::Dialogs {
public:
    void message(const QString& text, Icon) override {
        std::fprintf(stderr, "%s\n", qPrintable(text));
    }
    bool askYesNo(const QString&) override { return false; }
    QString inputBox(const QString&, const QString&, const QString&) override { return {}; }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    velkar::dock::DockOptions options;
    options.hostProgram = QString::fromLocal8Bit(argv[1]);
    options.hostArguments = {QString::fromLocal8Bit(argv[2])};
    SilentDialogs dialogs;
    velkar::ControlsDock dock(dialogs, options);
    dock.link.SetProperty(velkar::PenLink::Port, qint16{1});
    std::printf("host %lld\n", static_cast<long long>(dock.host.processId()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}
