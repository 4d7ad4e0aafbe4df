#pragma once

#include "collect/FetchView.h"
#include "core/Services.h"
#include "maintain/MaintenanceView.h"
#include "shell/DriveList.h"
#include "shell/FolderList.h"
#include "shell/LineListModel.h"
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

// The program's only window. It owns the controls, the application folder and the injected
// services; the fields that a page's handlers share are kept by the code that connects them. Each
// control's objectName is its name in the window's map; a member of an indexed set is named with
// its index after an underscore (Label5_3).
//
// The window is the view of the procedures it runs: the fetch shows on the page "Hent Data", the
// OS-version query and the transfers on the page "Vedlikehold OPL9725".
//
// Its members are defined by concern: the controls, their twips and the resize step in
// frmDataInnLayout.cpp, the procedures' view in WindowView.cpp, the port box's double click beside
// the window's keys in KeysAndTooltips.cpp, the rest in frmDataInn.cpp.
class frmDataInn final : public QWidget, public FetchView, public MaintenanceView {
    Q_OBJECT
public:
    explicit frmDataInn(Services& services, QWidget* parent = nullptr);

    Services& services() const { return services_; }

    // --- Controls -------------------------------------------------------------------------
    // Each control keeps its name from the window's map, so that a rule and the control it
    // reads or writes are found under one name; the comment says what the control is for.
    TabControl* SSTab1; // the two pages, "Hent Data" and "Vedlikehold OPL9725"
    // Page 0, "Hent Data"
    QPushButton* OPL;          // "Hent Data fra OPL 972X": runs the fetch; its Tag is the port
    QLabel* Label9;            // fetch status text ("Venter på OPL", "Vekker OPL", ...)
    QListView* List1;          // the received records, one line each
    LineListModel* List1Items; // the lines List1 shows
    QProgressBar* Bar1;        // fetch progress, 0 to 100
    QGroupBox* Frame1;         // "Resultater": the result panel
    // Frame1's cells: 0 heading, 2/4/1 captions, 3 pen ID, 5 battery voltage, 6 number of codes
    std::array<QLabel*, 7> Label5;
    // Page 1, "Vedlikehold OPL9725"
    QGroupBox* Frame3;             // "Opticon OPL 9725": holds the whole page
    QGroupBox* Frame12;            // "Lagre Data fra penn i Mappen:": the data-folder line
    QLabel* Label12;               // the data folder as text
    QPushButton* Command17;        // "::": opens the folder chooser Frame13
    QLabel* Image3;                // a picture of the pen, decoration only
    std::array<QLabel*, 1> Label6; // "Dokk koblet til Port nr:", caption of Label7
    QLabel* Label7;                // the COM port number; double-click opens the port dialog
    QPushButton* Command4;         // "Vis Pennens OS Versjon": asks the pen for its OS version
    QGroupBox* Frame4;             // "Operativ System": the OS transfer
    // 0: the OS warning note (in Frame4); 1: "MERK!", heading of the program note (in Frame5)
    std::array<QLabel*, 2> Label13;
    QPushButton* Command3;  // "Overfør  OS": transfers a new OS into the pen
    QGroupBox* Frame5;      // "KVT Program": the program transfer
    QLabel* Label4;         // the program note
    QPushButton* Command1;  // "Overfør Program": transfers the program with a pen ID
    QProgressBar* Bar;      // transfer progress, 0 to 100
    QLabel* Label3;         // the pen loader's status text; the pen type is read from it
    QGroupBox* Frame13;     // "Velg ZLM DataMappe": the folder chooser, hidden
    DriveList* Drive1;      // the chooser's drives
    FolderList* Dir1;       // the chooser's folders
    QPushButton* Command18; // "OK": takes the chosen folder
    QPushButton* Command19; // "Avbryt": closes the chooser, changes nothing
    // The two device controls, invisible at run time (contracts in devices/).
    PenLink& NetoCtl1;   // the pen link: receives the pen's file, sends the reply
    PenLoader& LoadDll1; // the pen loader: wakes the pen, OS version, loads images

    // --- Fields ---------------------------------------------------------------------------
    QString ProgMappe; // the application folder, ending in the separator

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

    // --- The procedures' view ---------------------------------------------------------------
    void enableInput(bool enabled) override { setEnabled(enabled); }
    void showBusy(bool busy) override { setBusyPointer(busy); }
    // The fetch: Label9 (its status), Bar1, List1 and the result panel Frame1.
    void stageChanged(FetchStage stage) override;
    void progressChanged(int percent) override;
    void recordsCleared() override;
    void recordsReceived(QByteArray bytes, std::vector<qsizetype> starts) override;
    void resultsCleared() override;
    void resultsFound(const FetchResults& results) override;
    // The maintenance page: Label3 and Bar.
    void loaderStatusChanged(const QString& text, LoaderStatusFrom from) override;
    void loadStarting() override;
    void transferProgressChanged(int percent) override;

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
    // The window's icon and font, its client area and every control on it (frmDataInnLayout.cpp).
    void buildControls();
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
