// The window as the view of the procedures it runs: the fetch on the page "Hent Data", the
// OS-version query and the transfers on the page "Vedlikehold OPL9725".
#include "shell/frmDataInn.h"

#include "collect/ResultLines.h"

namespace velkar {

void frmDataInn::stageChanged(FetchStage stage) {
    const QString text = fetchStageText(stage);
    if (stage == FetchStage::Waiting) {
        List1Items->clear();
        Bar1->setVisible(true);
        Bar1->setValue(0);
        Label9->setText(text);
        Label9->setVisible(true);
    } else if (text.isEmpty()) {
        Label9->clear();
    } else {
        Label9->setText(text);
    }
}

void frmDataInn::progressChanged(int percent) {
    Bar1->setValue(percent);
}

void frmDataInn::recordsCleared() {
    List1Items->clear();
}

void frmDataInn::recordsReceived(QByteArray bytes, std::vector<qsizetype> starts) {
    List1Items->appendLines(std::move(bytes), std::move(starts));
}

void frmDataInn::resultsCleared() {
    Frame1->setVisible(false);
}

void frmDataInn::resultsFound(const FetchResults& results) {
    Frame1->setVisible(true);
    Label5[3]->setText(results.penId);
    Label5[5]->setText(voltageText(results.voltage));
    Label5[6]->setText(QString::number(results.codes));
}

void frmDataInn::loaderStatusChanged(const QString& text, LoaderStatusFrom from) {
    Label3->setText(text);
    if (from == LoaderStatusFrom::Transfer)
        repaintNow(Label3);
}

void frmDataInn::loadStarting() {
    Bar->show();
}

void frmDataInn::transferProgressChanged(int percent) {
    Bar->setValue(percent);
}

} // namespace velkar
