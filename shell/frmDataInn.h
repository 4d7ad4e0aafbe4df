#pragma once

#include "shell/DriveList.h"
#include "shell/FolderList.h"
#include "shell/LineListModel.h"
#include "shell/Services.h"
#include "shell/TabControl.h"

#include <QColor>
#include <QGroupBox>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include <array>

namespace velkar {

// The program's only window. It owns the controls, every field that the handlers share, and
// the injected services. Each control's objectName is its name in the window's map; a member of
// an indexed set is named with its index after an underscore (Label5_3).
class frmDataInn final : public QWidget {
    Q_OBJECT
public:
    explicit frmDataInn(Services& services, QWidget* parent = nullptr);

    Services& services() const { return services_; }

    // --- Controls -------------------------------------------------------------------------
    TabControl* SSTab1;
    // Page 0, "Hent Data"
    QPushButton* OPL;
    QLabel* Label9;
    QListView* List1;
    LineListModel* List1Items;
    QProgressBar* Bar1;
    QGroupBox* Frame1;
    std::array<QLabel*, 7> Label5;
    // Page 1, "Vedlikehold OPL9725"
    QGroupBox* Frame3;
    QGroupBox* Frame12;
    QLabel* Label12;
    QPushButton* Command17;
    QLabel* Image3;
    std::array<QLabel*, 1> Label6;
    QLabel* Label7;
    QPushButton* Command4;
    QGroupBox* Frame4;
    std::array<QLabel*, 2> Label13;
    QPushButton* Command3;
    QGroupBox* Frame5;
    QLabel* Label4;
    QPushButton* Command1;
    QProgressBar* Bar;
    QLabel* Label3;
    QGroupBox* Frame13;
    DriveList* Drive1;
    FolderList* Dir1;
    QPushButton* Command18;
    QPushButton* Command19;
    // The two device controls, invisible at run time.
    PenLink& NetoCtl1;
    PenLoader& LoadDll1;

    // --- Fields ---------------------------------------------------------------------------
    bool MappeNektet = false; // the data folder failed the write check of the current fetch
    QString DataMappe;        // the data folder, ending in the separator
    QString ProgMappe;        // the application folder, ending in the separator
    qint16 LasterStatus = 0;  // Status of the last loader event
    qint16 LasterProsent = 0; // Percentage of the last loader event
    double LasterTid = 0;     // elapsed-time clock reading of the last loader event
    qint16 NetoAntall = 0;    // last Count of the pen link's progress event
    bool NetoFerdig = false;  // the pen link reported the transfer complete
    double NetoTid = 0;       // elapsed-time clock reading the fetch's waits count from
    qint16 NetoFrist = 0;     // seconds the fetch waits without pen link progress
    // A fetch, a transfer or an OS-version query is running (see LongOperation).
    bool longOperationRunning = false;

    // --- Window operations ----------------------------------------------------------------
    // The Tag of OPL: the COM port number as text.
    QString oplTag() const;
    void setOplTag(const QString& port);
    void setOplBackColor(const QColor& colour);
    QColor oplBackColor() const;
    void setBusyPointer(bool busy);
    bool isBusyPointer() const;
    // Repaints one control at once, even inside a running handler.
    static void repaintNow(QWidget* control);

    // A control's place in twips relative to its container: the tab control for the controls on
    // a page, the frame for the controls inside a frame, the client area for the tab control.
    QRect twipsGeometry(const QWidget* control) const;
    void setTwipsGeometry(QWidget* control, const QRect& twips);
    void moveTwips(QWidget* control, int left, int top);

    // The client area in twips.
    QSize clientTwips() const;

signals:
    void Label7_DblClick();
    // The user closes the window; the unload step has run. When a long operation is waiting at
    // that moment, the process ends right after this signal (see closeEvent).
    void unloaded();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildFetchPage(QWidget* page);
    void buildMaintenancePage(QWidget* page);
    void buildFolderChooser();
    void applyFonts();
    void setFocusOrder();
    void Form_Resize();
    QWidget* containerOf(const QWidget* control) const;

    Services& services_;
};

// The layout's caption; start-up appends the version.
inline const QString kLayoutCaption = QStringLiteral("DataInnsamling");

} // namespace velkar
