#pragma once

#include "common/Dialogs.h"
#include "devices/PenLink.h"
#include "devices/PenLoader.h"

#include <QQueue>
#include <QStringList>

#include <functional>

namespace velkar::test {

// Dialogs that answer from a script and record what was shown.
class ScriptedDialogs final : public Dialogs {
public:
    struct Shown {
        QString kind; // "message", "error", "yesno", "input"
        QString text; // message text, or the input box's prompt
        QString title;
        QString defaultText;
    };

    void message(const QString& text, Icon icon = Icon::None) override {
        shown.append({icon == Icon::Error ? QStringLiteral("error") : QStringLiteral("message"),
                      text,
                      kApplicationTitle,
                      {}});
        if (onShow)
            onShow();
    }
    bool askYesNo(const QString& text) override {
        shown.append({QStringLiteral("yesno"), text, kApplicationTitle, {}});
        if (onShow)
            onShow();
        return yesNoAnswers.isEmpty() ? false : yesNoAnswers.dequeue();
    }
    QString inputBox(const QString& prompt, const QString& title,
                     const QString& defaultText) override {
        shown.append({QStringLiteral("input"), prompt, title, defaultText});
        if (onShow)
            onShow();
        return inputAnswers.isEmpty() ? QString() : inputAnswers.dequeue();
    }

    QStringList texts() const {
        QStringList all;
        for (const Shown& s : shown)
            all.append(s.text);
        return all;
    }

    QQueue<bool> yesNoAnswers;
    QQueue<QString> inputAnswers; // an empty answer stands for "Avbryt"
    QList<Shown> shown;
    std::function<void()> onShow; // runs while a dialog is "open", e.g. to look at the window
};

// A pen link that records every call and lets the test script its events and results.
class RecordingPenLink final : public PenLink {
public:
    void SetProperty(int dispatchId, Value value) override {
        calls.append(QStringLiteral("SetProperty(%1,%2%3)")
                         .arg(dispatchId)
                         .arg(std::holds_alternative<qint16>(value) ? QStringLiteral("i16:")
                                                                    : QStringLiteral("i32:"))
                         .arg(std::visit([](auto v) { return qint64(v); }, value)));
    }
    qint16 ReceiveFiles(qint32 mode, QString& folder, const QString& pattern) override {
        calls.append(QStringLiteral("ReceiveFiles(%1,%2,%3)").arg(mode).arg(folder, pattern));
        if (onReceive)
            onReceive(folder);
        return receiveResult;
    }
    qint16 SendFiles(const QStringList& files, const QString& pattern) override {
        calls.append(QStringLiteral("SendFiles(%1,%2)").arg(files.join(u'|'), pattern));
        if (onSend)
            onSend();
        return 1;
    }

    QStringList calls;
    qint16 receiveResult = 1;
    std::function<void(QString&)> onReceive;
    std::function<void()> onSend;
};

// A pen loader that records every call; tests emit ProgressStatus themselves.
class RecordingPenLoader final : public PenLoader {
public:
    void setPort(qint16 comPort) override { calls.append(QStringLiteral("Port=%1").arg(comPort)); }
    void setFileName(const QString& fullPath) override {
        calls.append(QStringLiteral("FileName=") + fullPath);
    }
    void LoadFile() override { record(QStringLiteral("LoadFile")); }
    void QueryOsVersion() override { record(QStringLiteral("QueryOsVersion")); }
    void WakeUp() override { record(QStringLiteral("WakeUp")); }

    QStringList calls;
    std::function<void(const QString&)> onCall;

private:
    void record(const QString& call) {
        calls.append(call);
        if (onCall)
            onCall(call);
    }
};

} // namespace velkar::test
