#pragma once

#include "common/Scheduler.h"
#include "devices/PenLoader.h"
#include "devices/virtual/VirtualPen.h"

namespace velkar {

// The pen loader of the virtual dock. It answers only on its dock's port; on any other port it
// stays silent, as a loader that finds no pen does.
class VirtualPenLoader final : public PenLoader {
    Q_OBJECT
public:
    // Status values of ProgressStatus.
    enum Status : qint16 {
        Information = 0,                   // answers to the OS-version query and the wake-up
        Loading = 1,                       // a load in progress
        Loaded = PenLoader::kStatusLoaded, // the load ended well
        LoadedWith1020 = PenLoader::kStatusLoaded1020,
        ImageMissing = 2001,
        ImageBroken = 2002,
        PenNotReady = 2003, // a load on a pen that was not woken
    };

    VirtualPenLoader(VirtualPen& pen, Scheduler& scheduler, QObject* parent = nullptr);

    void setPort(qint16 comPort) override { port_ = comPort; }
    void setFileName(const QString& fullPath) override { fileName_ = fullPath; }
    void LoadFile() override;
    void QueryOsVersion() override;
    void WakeUp() override;

private:
    // Re-reads the pen; true when a pen answers on the port set.
    bool penAnswers();
    DevicePlan loadPlan(qint64 dataBytes, bool osImage, const QString& imageName) const;
    DevicePlan failurePlan(Status status, const QString& text) const;
    void deliver(const DevicePlan& plan, std::function<void()> beforeFinal = {});

    VirtualPen& pen_;
    Scheduler& scheduler_;
    qint16 port_ = 0;
    QString fileName_;
    quint64 operation_ = 0;
};

} // namespace velkar
