#include "maintain/Maintenance.h"

#include "maintain/PenType.h"
#include "maintain/Transfer.h"

namespace velkar {

void connectMaintenance(frmDataInn& window) {
    frmDataInn* w = &window;
    QObject::connect(w->Command4, &QPushButton::clicked, w, [w] { Command4_Click(*w); });
    QObject::connect(w->Command3, &QPushButton::clicked, w, [w] { Command3_Click(*w); });
    QObject::connect(w->Command1, &QPushButton::clicked, w, [w] { Command1_Click(*w); });
    QObject::connect(&w->LoadDll1, &PenLoader::ProgressStatus, w,
                     [w](qint16 comport, qint16 percentage, qint16 status, const QString& text) {
                         LoadDll1_ProgressStatus(*w, comport, percentage, status, text);
                     });
}

} // namespace velkar
