#include "shell/frmDataInn.h"

#include "collect/ResultLines.h"

#include "shell/Twips.h"
#include "shell/WindowPlacement.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QIcon>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>

// The pictures live in the static shell library. Nothing else refers to them, so the linker would
// leave them out of the program unless they are registered by name.
static void registerPictures() {
    Q_INIT_RESOURCE(assets);
}

namespace velkar {
namespace {

// "MS Sans Serif" first; Liberation Sans has the same widths as the fonts the layout was made
// with, so captions stay inside their controls. The first installed family is looked up once:
// a QFont naming a missing family sends every font load through the system's fallback search.
QStringList dialogFamilies() {
    static const QStringList families = [] {
        const QStringList wanted{QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                                 QStringLiteral("Arial"), QStringLiteral("Helvetica")};
        // The installed families as they are: asking for one by name would also search the
        // system's aliases, a costly lookup for a family that is not there.
        const QStringList installed = QFontDatabase::families();
        for (const QString& family : wanted) {
            if (installed.contains(family, Qt::CaseInsensitive))
                return QStringList{family};
        }
        return wanted; // none installed: the font system picks its nearest match
    }();
    return families;
}

QFont dialogFont(double points, bool bold) {
    QFont font;
    font.setFamilies(dialogFamilies());
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// A picture of the program's own, read as the PNG it is. Left to guess, or even told the format
// but free to ask around, the image reader loads every image-format plugin of the system first.
QPixmap picture(const char* resource) {
    QImageReader reader(QString::fromLatin1(resource), "png");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

constexpr double kDefaultPoints = 8.25;
constexpr double kLargePoints = 9.6;
constexpr double kSmallPoints = 7.8;

template <class Control> Control* place(Control* control, const char* name, QRect twips) {
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(Twips::toPixels(twips.x(), twips.y(), twips.width(), twips.height()));
    return control;
}

QLabel* label(QWidget* parent, const char* name, const QString& text, QRect twips,
              Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop, bool bordered = false) {
    auto* control = place(new QLabel(text, parent), name, twips);
    control->setAlignment(alignment);
    control->setTextFormat(Qt::PlainText);
    if (bordered)
        control->setFrameStyle(QFrame::Box | QFrame::Plain);
    return control;
}

QPushButton* button(QWidget* parent, const char* name, const QString& text, QRect twips) {
    auto* control = place(new QPushButton(text, parent), name, twips);
    control->setAutoDefault(false);
    return control;
}

// A frame whose caption sits on its top line, the controls of the map lying below it as the layout
// expects; the platform style would put the caption above the line and run the line through
// the first row of controls. It paints itself rather than through a style sheet: a style sheet
// sends every control beneath it through the much slower style-sheet style.
class CaptionedFrame final : public QGroupBox {
public:
    using QGroupBox::QGroupBox;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect caption(kCaptionLeft, 0,
                            fontMetrics().horizontalAdvance(title()) + 2 * kCaptionPadding,
                            fontMetrics().height());
        drawLine(painter, QRegion(rect()) - caption);
        style()->drawItemText(&painter, caption.adjusted(kCaptionPadding, 0, -kCaptionPadding, 0),
                              Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, palette(),
                              isEnabled(), title(), QPalette::WindowText);
    }

private:
    // The line runs round the frame, its top a fixed distance below the frame's top edge whatever
    // the caption's size, and leaves out the caption.
    void drawLine(QPainter& painter, const QRegion& around) const {
        painter.save();
        painter.setClipRegion(around);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(palette().color(QPalette::Mid));
        const int top = Twips::toPixels(kLineTopTwips);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, top + 0.5, -0.5, -0.5), kCornerRadius,
                                kCornerRadius);
        painter.restore();
    }

    static constexpr int kLineTopTwips = 120;
    static constexpr int kCaptionLeft = 6;
    static constexpr int kCaptionPadding = 4;
    static constexpr double kCornerRadius = 2;
};

QGroupBox* frame(QWidget* parent, const char* name, const QString& caption, QRect twips) {
    return place(new CaptionedFrame(caption, parent), name, twips);
}

// The folder chooser Frame13 keeps the platform look: it must paint its whole area to cover the
// controls beneath it.
QGroupBox* plainFrame(QWidget* parent, const char* name, const QString& caption, QRect twips) {
    return place(new QGroupBox(caption, parent), name, twips);
}

QProgressBar* progressBar(QWidget* parent, const char* name, QRect twips) {
    auto* control = place(new QProgressBar(parent), name, twips);
    control->setRange(0, 100);
    control->setValue(0);
    control->setTextVisible(true);
    control->setFormat(QStringLiteral("%p %"));
    control->setAlignment(Qt::AlignCenter);
    return control;
}

// A label that shows a value the program writes (a status, a result, the port, the data folder,
// the maintenance notes). A screen reader reads what it shows, as a sighted user does: its name
// is its current text, and its role, kept as its accessible description, is its name while it
// is empty. The text is looked up whenever it is asked for, so the name follows every write of
// the label wherever it is made; QLabel itself tells a screen reader that the name changed.
constexpr const char* kReadsTextProperty = "velkarReadsText";

class ValueLabelAccessible final : public QAccessibleWidget {
public:
    explicit ValueLabelAccessible(QLabel* label)
        : QAccessibleWidget(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text which) const override {
        if (which != QAccessible::Name)
            return QAccessibleWidget::text(which);
        const QString shown = static_cast<const QLabel*>(widget())->text().simplified();
        return shown.isEmpty() ? widget()->accessibleDescription() : shown;
    }
};

QAccessibleInterface* valueLabelAccessible(const QString&, QObject* object) {
    auto* label = qobject_cast<QLabel*>(object);
    if (label && label->property(kReadsTextProperty).toBool())
        return new ValueLabelAccessible(label);
    return nullptr;
}

void readValueLabel(QLabel* label, const QString& role) {
    static const bool installed = [] {
        QAccessible::installFactory(valueLabelAccessible);
        return true;
    }();
    Q_UNUSED(installed);
    label->setProperty(kReadsTextProperty, true);
    label->setAccessibleDescription(role);
}

// What a screen reader calls each control: its caption; a label that shows a value, the value
// (see ValueLabelAccessible); a control without either, its role (the lists, the bars, the
// picture).
void setAccessibleNames(frmDataInn& w) {
    const auto name = [](QWidget* control, const QString& text) {
        control->setAccessibleName(text);
    };
    name(w.SSTab1, QStringLiteral("Sider"));
    name(w.SSTab1->tabBar(), QStringLiteral("Sider"));
    name(w.SSTab1->page(0), QStringLiteral("Hent Data"));
    name(w.SSTab1->page(1), QStringLiteral("Vedlikehold OPL9725"));

    readValueLabel(w.Label9, QStringLiteral("Status for henting"));
    readValueLabel(w.Label5[3], QStringLiteral("Pennens ID-nummer"));
    readValueLabel(w.Label5[5], QStringLiteral("Batterispenning"));
    readValueLabel(w.Label5[6], QStringLiteral("Antall koder"));
    readValueLabel(w.Label12, QStringLiteral("Datamappe"));
    readValueLabel(w.Label7, QStringLiteral("Portnummer, endres med Enter eller F2"));
    readValueLabel(w.Label3, QStringLiteral("Status fra pennen"));
    // The maintenance notes are written at start-up: a screen reader reads them as they stand.
    readValueLabel(w.Label13[0], QStringLiteral("Merknad om overføring av OS"));
    readValueLabel(w.Label4, QStringLiteral("Merknad om overføring av program"));

    name(w.List1, QStringLiteral("Mottatte poster"));
    name(w.Bar1, QStringLiteral("Fremdrift for henting"));
    name(w.Command17, QStringLiteral("Velg datamappe"));
    name(w.Image3, QStringLiteral("Bilde av pennen"));
    name(w.Bar, QStringLiteral("Fremdrift for overføring"));
    name(w.Drive1, QStringLiteral("Stasjon"));
    name(w.Dir1, QStringLiteral("Mappe"));

    // Every other control is called by its caption.
    for (QWidget* control : w.findChildren<QWidget*>()) {
        if (!control->accessibleName().isEmpty() || control->property(kReadsTextProperty).toBool())
            continue;
        if (auto* button = qobject_cast<QAbstractButton*>(control))
            name(control, button->text().simplified());
        else if (auto* caption = qobject_cast<QLabel*>(control))
            name(control, caption->text().simplified());
        else if (auto* frame = qobject_cast<QGroupBox*>(control))
            name(control, frame->title().simplified());
    }
}

// Keys that a user coming from Windows expects. Return and Enter press the focused button, as
// Space does; Return, Enter and F2 on the port box open the port dialog, as its double click
// does. The port box shows a thicker border while it has the focus.
class WindowKeys final : public QObject {
public:
    explicit WindowKeys(frmDataInn& window)
        : QObject(&window), window_(window), portBox_(window.Label7) {
        for (QPushButton* button : window.findChildren<QPushButton*>())
            button->installEventFilter(this);
        window.Label7->setFocusPolicy(Qt::StrongFocus);
        window.Label7->installEventFilter(this);
    }

protected:
    // The window may be half destroyed when its controls get their last events: only the
    // controls themselves are looked at then, never the window's members.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == portBox_)
            return portBoxEvent(event);
        if (event->type() != QEvent::KeyPress || !isReturn(static_cast<QKeyEvent*>(event)))
            return false;
        auto* button = qobject_cast<QPushButton*>(watched);
        if (!button)
            return false;
        if (!static_cast<QKeyEvent*>(event)->isAutoRepeat())
            button->click();
        return true;
    }

private:
    static bool isReturn(const QKeyEvent* key) {
        return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
               (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    }

    bool portBoxEvent(QEvent* event) {
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            portBox_->setLineWidth(event->type() == QEvent::FocusIn ? 2 : 1);
            return false;
        case QEvent::KeyPress: {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (!isReturn(key) && !(key->key() == Qt::Key_F2 && key->modifiers() == Qt::NoModifier))
                return false;
            if (!key->isAutoRepeat())
                emit window_.Label7_DblClick();
            return true;
        }
        default:
            return false;
        }
    }

    frmDataInn& window_;
    QLabel* portBox_;
};

// The data folder box Label12 shows the whole path as its tooltip; the box itself may be too
// narrow for it. The tooltip is brought up to date before it is shown and whenever the box is
// painted, which follows every change of its text.
class FolderTooltip final : public QObject {
public:
    explicit FolderTooltip(QLabel* box) : QObject(box), box_(box) { box->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if ((event->type() == QEvent::ToolTip || event->type() == QEvent::Paint) &&
            box_->toolTip() != box_->text())
            box_->setToolTip(box_->text());
        return false;
    }

private:
    QLabel* box_;
};

// The client area lies in a scroll area. On a screen whose available area holds the window,
// the window is exactly the client area's size and nothing scrolls. On a smaller one the
// window is limited to the available area (its frame aside) and the client area scrolls, so
// that every control can still be reached; moving the focus with Tab scrolls the focused
// control into view. Gives the client area.
QWidget* scrollingClientArea(frmDataInn& window, QSize size) {
    auto* scroller = new QScrollArea(&window);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setFocusPolicy(Qt::NoFocus);
    // At the client area's size from the start: the scroll bars show and hide a moment after
    // their ranges change, and on a screen that holds the window they must never show.
    scroller->resize(size);
    auto* client = new QWidget;
    client->setFixedSize(size);
    scroller->setWidget(client);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroller);
    return client;
}

QScrollArea* clientScroller(const frmDataInn& window) {
    return window.findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly);
}

// Fits the window to the available area of its screen: the client area's size where it fits,
// else as much as the area holds, with room for the scroll bars that the client area then needs.
void fitToScreen(frmDataInn& window) {
    QScrollArea* scroller = clientScroller(window);
    const QSize client = scroller->widget()->size();
    const QScreen* screen = window.screen();
    QSize room = screen ? screen->availableGeometry().size() : client;
    if (window.isVisible())
        room -= window.frameGeometry().size() - window.geometry().size();
    const int barWidth = scroller->verticalScrollBar()->sizeHint().width();
    const int barHeight = scroller->horizontalScrollBar()->sizeHint().height();
    const bool tooWide = client.width() > room.width();
    const bool down =
        client.height() > room.height() || (tooWide && client.height() + barHeight > room.height());
    const bool across = tooWide || (down && client.width() + barWidth > room.width());
    QSize size(client.width() + (down ? barWidth : 0), client.height() + (across ? barHeight : 0));
    constexpr QSize kSmallest(160, 160);
    size = size.boundedTo(room).expandedTo(kSmallest);
    if (size != window.size() || window.minimumSize() != window.maximumSize())
        window.setFixedSize(size);
}

// Fits the window again when it is shown and when it moves to another screen. The frame is
// counted when it is known, which is not yet at the first showing under X11: refitting when the
// window manager has framed the window would resize the window while it places it.
class ScreenFit final : public QObject {
public:
    explicit ScreenFit(frmDataInn& window) : QObject(&window), window_(window) {
        window.installEventFilter(this);
        fitToScreen(window);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::ScreenChangeInternal:
            fitToScreen(window_);
            break;
        default:
            break;
        }
        return false;
    }

private:
    frmDataInn& window_;
};

} // namespace

frmDataInn::frmDataInn(Services& services, QWidget* parent)
    : QWidget(parent,
              Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      NetoCtl1(services.penLink), LoadDll1(services.penLoader), services_(services) {
    registerPictures();
    setObjectName(QStringLiteral("frmDataInn"));
    setWindowTitle(kLayoutCaption);
    setWindowIcon(picture(":/velkar/icon.png"));
    setAttribute(Qt::WA_QuitOnClose, true);
    setFont(dialogFont(kDefaultPoints, false));
    QWidget* client =
        scrollingClientArea(*this, QSize(Twips::toPixels(9372), Twips::toPixels(12744)));

    SSTab1 = place(new TabControl(client), "SSTab1", {45, 90, 9210, 12615});
    buildFetchPage(SSTab1->addPage(QStringLiteral("Hent Data"), QStringLiteral("SSTab1_page0")));
    buildMaintenancePage(
        SSTab1->addPage(QStringLiteral("Vedlikehold OPL9725"), QStringLiteral("SSTab1_page1")));
    applyFonts();
    setFocusOrder();
    setAccessibleNames(*this);
    new WindowKeys(*this);
    new FolderTooltip(Label12);
    new ScreenFit(*this);
}

void frmDataInn::buildFetchPage(QWidget* page) {
    OPL = button(page, "OPL", QStringLiteral("Hent Data fra OPL 972X"), {240, 405, 2745, 345});
    setOplTag(QString());
    setOplBackColor(QColor(255, 0, 0));
    Label9 =
        label(page, "Label9", QString(), {4005, 450, 5055, 255}, Qt::AlignRight | Qt::AlignTop);

    List1 = place(new QListView(page), "List1", {120, 840, 8940, 10368});
    List1Items = new LineListModel(List1);
    List1->setModel(List1Items);
    List1->setUniformItemSizes(true);
    List1->setEditTriggers(QAbstractItemView::NoEditTriggers);

    Bar1 = progressBar(page, "Bar1", {135, 11295, 9000, 255});
    Frame1 = frame(page, "Frame1", QStringLiteral("Resultater"), {135, 11565, 8925, 840});

    // Index, text, left and width of the seven cells, all at Top 360 and 300 twips high.
    struct Cell {
        int index;
        const char* text;
        int left, width;
    };
    const Cell cells[] = {{0, "DataPenn ", 135, 1275}, {2, "ID Nummer:", 1440, 1155},
                          {3, "", 2640, 855},          {4, "Batteri Volt:", 3840, 1155},
                          {5, "", 5040, 855},          {1, "Antall Koder: ", 6540, 1275},
                          {6, "", 7860, 855}};
    for (const Cell& cell : cells) {
        const bool value = cell.index == 3 || cell.index == 5 || cell.index == 6;
        const QByteArray name = "Label5_" + QByteArray::number(cell.index);
        Label5[cell.index] =
            label(Frame1, name.constData(), QString::fromUtf8(cell.text),
                  {cell.left, 360, cell.width, 300},
                  (value ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter, true);
    }
}

void frmDataInn::buildMaintenancePage(QWidget* page) {
    Frame3 = frame(page, "Frame3", QStringLiteral("Opticon OPL 9725"), {120, 1320, 6045, 9150});

    Frame12 = frame(Frame3, "Frame12", QStringLiteral("Lagre Data fra penn i Mappen:"),
                    {120, 480, 5775, 675});
    Label12 = label(Frame12, "Label12", QString(), {180, 240, 4935, 315},
                    Qt::AlignLeft | Qt::AlignVCenter, true);
    Command17 = button(Frame12, "Command17", QStringLiteral("::"), {5280, 240, 375, 315});

    Image3 = label(Frame3, "Image3", QString(), {180, 1920, 2190, 1365});
    Image3->setPixmap(picture(":/velkar/pen.png"));
    Image3->setScaledContents(true);

    Label6[0] = label(Frame3, "Label6_0", QStringLiteral("Dokk koblet til Port nr:"),
                      {2940, 2400, 1860, 285});
    Label7 = label(Frame3, "Label7", QString(), {4620, 2340, 330, 285},
                   Qt::AlignLeft | Qt::AlignVCenter, true);
    Label7->setToolTip(QStringLiteral("DblClk for å endre"));
    Label7->installEventFilter(this);
    Command4 = button(Frame3, "Command4", QStringLiteral("Vis Pennens OS Versjon"),
                      {180, 3240, 1995, 330});

    Frame4 = frame(Frame3, "Frame4", QStringLiteral("Operativ System"), {120, 3660, 2805, 4395});
    Label13[0] = label(Frame4, "Label13_0", QString(), {90, 540, 2625, 2400},
                       Qt::AlignHCenter | Qt::AlignTop);
    QPalette darkRed = Label13[0]->palette();
    darkRed.setColor(QPalette::WindowText, QColor(192, 0, 0));
    Label13[0]->setPalette(darkRed);
    Command3 = button(Frame4, "Command3", QStringLiteral("Overfør  OS"), {135, 3960, 2535, 330});

    Frame5 = frame(Frame3, "Frame5", QStringLiteral("KVT Program"), {3060, 3660, 2805, 4395});
    Label13[1] = label(Frame5, "Label13_1", QStringLiteral("MERK!"), {90, 540, 2625, 285},
                       Qt::AlignHCenter | Qt::AlignTop);
    Label4 =
        label(Frame5, "Label4", QString(), {90, 990, 2625, 2355}, Qt::AlignHCenter | Qt::AlignTop);
    Command1 =
        button(Frame5, "Command1", QStringLiteral("Overfør Program"), {120, 3960, 2490, 330});

    Bar = progressBar(Frame3, "Bar", {120, 8160, 5775, 195});
    Bar->hide();
    Label3 =
        label(Frame3, "Label3", QString(), {120, 8340, 5775, 765}, Qt::AlignHCenter | Qt::AlignTop);
    Label3->setWordWrap(true);

    buildFolderChooser();
}

void frmDataInn::buildFolderChooser() {
    // Placed at run time; it lies above every other control of Frame3.
    Frame13 =
        plainFrame(Frame3, "Frame13", QStringLiteral("Velg ZLM DataMappe"), {0, 0, 5835, 7815});
    Drive1 = place(new DriveList(Frame13), "Drive1", {120, 420, 5475, 315});
    Dir1 = place(new FolderList(Frame13), "Dir1", {120, 840, 5475, 6390});
    Command18 = button(Frame13, "Command18", QStringLiteral("OK"), {480, 7380, 1275, 255});
    Command19 = button(Frame13, "Command19", QStringLiteral("Avbryt"), {3900, 7380, 1215, 255});
    Frame13->setAutoFillBackground(true);
    Frame13->raise();
    Frame13->hide();
}

void frmDataInn::applyFonts() {
    // Every control gets its font explicitly, so a frame's caption font does not pass on to
    // the controls inside it.
    const QFont regular = dialogFont(kDefaultPoints, false);
    for (QWidget* child : findChildren<QWidget*>())
        child->setFont(regular);
    const QFont large = dialogFont(kLargePoints, true);
    for (QWidget* control :
         std::initializer_list<QWidget*>{Frame1, Frame3, Frame4, Frame5, OPL, List1, Label9, Label3,
                                         Label5[0], Label5[3], Label5[5], Label5[6]})
        control->setFont(large);
    QFont largeRegular = dialogFont(kLargePoints, false);
    for (QWidget* control : {Label5[1], Label5[2], Label5[4]})
        control->setFont(largeRegular);
    const QFont small = dialogFont(kSmallPoints, true);
    for (QWidget* control :
         std::initializer_list<QWidget*>{Frame12, Frame13, Label13[0], Label13[1]})
        control->setFont(small);
}

void frmDataInn::setFocusOrder() {
    const QList<QWidget*> order{SSTab1->tabBar(), OPL,       Command3, Command1,
                                Command4,         Command17, Label7,   Command19,
                                Command18,        Dir1,      Drive1,   List1};
    for (int i = 0; i + 1 < order.size(); ++i)
        setTabOrder(order[i], order[i + 1]);
}

QString frmDataInn::oplTag() const {
    return OPL->property("Tag").toString();
}

void frmDataInn::setOplTag(const QString& port) {
    OPL->setProperty("Tag", port);
}

void frmDataInn::setOplBackColor(const QColor& colour) {
    QPalette palette = OPL->palette();
    palette.setColor(QPalette::Button, colour);
    OPL->setPalette(palette);
}

QColor frmDataInn::oplBackColor() const {
    return OPL->palette().color(QPalette::Button);
}

void frmDataInn::setBusyPointer(bool busy) {
    if (busy)
        setCursor(Qt::WaitCursor);
    else
        unsetCursor();
}

bool frmDataInn::isBusyPointer() const {
    return testAttribute(Qt::WA_SetCursor) && cursor().shape() == Qt::WaitCursor;
}

void frmDataInn::repaintNow(QWidget* control) {
    control->repaint();
}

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

QRect frmDataInn::twipsGeometry(const QWidget* control) const {
    return Twips::fromPixels(control->geometry());
}

void frmDataInn::setTwipsGeometry(QWidget* control, const QRect& twips) {
    control->setGeometry(Twips::toPixels(twips.x(), twips.y(), twips.width(), twips.height()));
}

void frmDataInn::moveTwips(QWidget* control, int left, int top) {
    QRect twips = twipsGeometry(control);
    twips.moveTo(left, top);
    setTwipsGeometry(control, twips);
}

QSize frmDataInn::clientTwips() const {
    // The area the tab control lies in, which scrolls within the window on a small screen.
    const QWidget* client = SSTab1->parentWidget();
    return QSize(Twips::fromPixels(client->width()), Twips::fromPixels(client->height()));
}

// The resize step: the tab control follows the client area and the record list follows the tab
// control. Each setting stands alone; one whose size would be negative is skipped.
void frmDataInn::Form_Resize() {
    const QSize client = clientTwips();
    QRect tab = twipsGeometry(SSTab1);
    if (client.width() - 100 >= 0)
        tab.setWidth(client.width() - 100);
    if (client.height() - 200 >= 0)
        tab.setHeight(client.height() - 200);
    setTwipsGeometry(SSTab1, tab);
    QRect list = twipsGeometry(List1);
    if (tab.width() - 200 >= 0) {
        list.setWidth(tab.width() - 200);
        setTwipsGeometry(List1, list);
    }
}

void frmDataInn::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Form_Resize();
}

// The unload step: the window's place is saved; closing is never refused.
//
// A fetch, a transfer or a type detection waits in a loop of its own inside its click handler,
// and the window can be closed from that loop. Going back into the handler would run the rest
// of the operation with the window gone: seconds more of waiting, then its messages and its
// file steps. So the process ends here, once the place is saved. Nothing is left half written:
// every file of the program and of the pen is written whole through a temporary file, and none
// is being written while a loop waits for events. The state is the one a power cut at this
// moment leaves, which the next start handles (a received file that did not get its name is
// saved as a leftover by the next fetch).
void frmDataInn::closeEvent(QCloseEvent* event) {
    LagreVindu(*this, services_.settings);
    event->accept();
    emit unloaded();
    if (services_.longOperationRunning) {
        std::fflush(nullptr);
        std::_Exit(0);
    }
}

// The window cannot be minimised: it has no task-bar entry to bring it back from. A window
// manager may still offer to minimise it, so it comes back at once.
void frmDataInn::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !isMinimized())
        return;
    // Queued: the window manager is still busy minimising it while this event is delivered.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (isMinimized())
                setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        },
        Qt::QueuedConnection);
}

bool frmDataInn::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Label7 && event->type() == QEvent::MouseButtonDblClick)
        emit Label7_DblClick();
    return QWidget::eventFilter(watched, event);
}

} // namespace velkar
