#include "devices/virtual/VirtualPenLoader.h"

#include "common/FolderPath.h"
#include "devices/virtual/SRecord.h"

#include <QFileInfo>

#include <cmath>

namespace velkar {
namespace {

constexpr double kLoaderBytesPerSecond = 19200.0 / pen_timing::kLineBitsPerByte;

// The image file as named, or the file of that name in another letter case in its folder.
QString resolveImagePath(const QString& fileName) {
    const QFileInfo info(fileName);
    if (fileName.isEmpty() || info.exists())
        return fileName;
    const QString found = findFileCaseBlind(info.path(), info.fileName());
    return found.isEmpty() ? fileName : found;
}

} // namespace

VirtualPenLoader::VirtualPenLoader(VirtualPen& pen, Scheduler& scheduler, QObject* parent)
    : PenLoader(parent), pen_(pen), scheduler_(scheduler) {}

bool VirtualPenLoader::penAnswers() {
    const PenState& pen = pen_.reload();
    return port_ == pen.port && !pen.faults.silentLoader;
}

void VirtualPenLoader::QueryOsVersion() {
    if (!penAnswers())
        return;
    const PenState& pen = pen_.state();
    deliver(pen_.withFaults(
        {{0.2, 0, Information, QStringLiteral("Kobler til pennen"), 0, false},
         {pen_timing::kQueryAnswer, 0, Information, pen.type + u' ' + pen.version, 0, true}},
        false));
}

void VirtualPenLoader::WakeUp() {
    if (!penAnswers())
        return;
    const bool wakes = !pen_.state().faults.noComplete;
    const QString answer = wakes ? QStringLiteral("WAKEUP ") + PenLoader::kAwakeText
                                 : QStringLiteral("Pennen svarer ikke på vekking");
    deliver(pen_.withFaults({{0.2, 0, Information, QStringLiteral("Vekker pennen"), 0, false},
                             {pen_timing::kWakeUpAnswer, 0, Information, answer, 0, true}},
                            false),
            [this, wakes] {
                if (wakes)
                    pen_.keepAwake(pen_timing::kAwakeFor);
            });
}

void VirtualPenLoader::LoadFile() {
    if (!penAnswers())
        return;
    if (!pen_.isAwake()) {
        deliver(failurePlan(PenNotReady, QStringLiteral("Pennen svarer ikke, den er ikke vekket")));
        return;
    }
    const QString path = resolveImagePath(fileName_);
    const ImageCheck image = checkImageFile(path);
    if (!image.ok) {
        const bool missing = !QFileInfo(path).isFile();
        deliver(failurePlan(missing ? ImageMissing : ImageBroken, image.error));
        return;
    }
    const std::optional<OsImageName> os = osImageFromFileName(path);
    const DevicePlan plan = pen_.withFaults(
        loadPlan(image.dataBytes, os.has_value(), QFileInfo(path).fileName()), true);
    pen_.keepAwake(pen_.paced(plan.empty() ? 0 : plan.back().at) + pen_timing::kAwakeFor);
    const std::optional<QString> id = image.penId;
    deliver(plan, [this, os, id] {
        pen_.update([&](PenState& state) {
            if (os) {
                emptyPen(state); // a new OS starts with an erased memory
                state.type = os->type;
                state.version = os->version;
            } else if (id) {
                state.id = *id;
            }
        });
    });
}

DevicePlan VirtualPenLoader::loadPlan(qint64 dataBytes, bool osImage,
                                      const QString& imageName) const {
    const int steps = std::max(
        pen_timing::kLoadMinSteps,
        static_cast<int>(std::ceil(dataBytes / kLoaderBytesPerSecond / pen_timing::kLoadStep)));
    DevicePlan plan;
    double at = pen_timing::kLoadStart;
    plan.push_back(
        {at, 0, Loading, QStringLiteral("Starter lasting av %1").arg(imageName), 0, false});
    if (osImage) {
        at += pen_timing::kLoadErase;
        plan.push_back({at, 0, Loading, QStringLiteral("Sletter pennens minne"), 0, false});
    }
    for (int step = 1; step <= steps; ++step) {
        const auto percent = static_cast<qint16>((100 * step + steps / 2) / steps);
        plan.push_back({at + step * pen_timing::kLoadStep, percent, Loading,
                        QStringLiteral("Laster %1 %").arg(percent), 0, false});
    }
    const bool fault1020 = pen_.state().faults.status1020;
    plan.push_back({plan.back().at + 0.3, 100, fault1020 ? LoadedWith1020 : Loaded,
                    fault1020 ? QStringLiteral("Lasting fullført med feilkode 1020")
                              : QStringLiteral("Lasting fullført"),
                    0, true});
    return plan;
}

DevicePlan VirtualPenLoader::failurePlan(Status status, const QString& text) const {
    return {{pen_timing::kLoadStart, 0, status, text, 0, true}};
}

void VirtualPenLoader::deliver(const DevicePlan& plan, std::function<void()> beforeFinal) {
    const quint64 operation = ++operation_;
    for (const DeviceStep& step : plan) {
        scheduler_.after(pen_.paced(step.at), this, [this, operation, step, beforeFinal] {
            if (operation != operation_)
                return;
            if (step.final && beforeFinal)
                beforeFinal();
            emit ProgressStatus(port_, step.percent, step.status, step.text);
        });
    }
}

} // namespace velkar
