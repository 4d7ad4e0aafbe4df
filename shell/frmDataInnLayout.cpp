// The window's controls as its map places them, in twips, with their fonts and focus order, and
// the resize step that keeps the tab control and the record list to the client area.
#include "shell/frmDataInn.h"

#include "shell/CaptionedFrame.h"
#include "shell/ScreenFit.h"
#include "shell/Twips.h"

#include <QFontDatabase>
#include <QImageReader>
#include <QPixmap>
#include <QStyle>
#include <QStyleFactory>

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

// The fetch button's colour is the window's one sign of whether a port is set. Windows' own style
// paints push buttons from the system's theme and leaves their palette's button colour out, so
// the button would stay grey there. Fusion fills a button with that colour on every platform (and
// is the Linux program's style where the desktop sets none), so the fetch button alone is drawn
// by it and the rest of the window stays native. The window owns the style.
void drawInItsOwnColour(QPushButton* button, QWidget* owner) {
    QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"));
    if (!style)
        return; // a Qt without Fusion: the button keeps the window's style
    style->setParent(owner);
    button->setStyle(style);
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

} // namespace

void frmDataInn::buildControls() {
    registerPictures();
    setWindowIcon(picture(":/velkar/icon.png"));
    setFont(dialogFont(kDefaultPoints, false));
    QWidget* client =
        scrollingClientArea(*this, QSize(Twips::toPixels(9372), Twips::toPixels(12744)));

    SSTab1 = place(new TabControl(client), "SSTab1", {45, 90, 9210, 12615});
    buildFetchPage(SSTab1->addPage(QStringLiteral("Hent Data"), QStringLiteral("SSTab1_page0")));
    buildMaintenancePage(
        SSTab1->addPage(QStringLiteral("Vedlikehold OPL9725"), QStringLiteral("SSTab1_page1")));
    applyFonts();
    setFocusOrder();
}

void frmDataInn::buildFetchPage(QWidget* page) {
    OPL = button(page, "OPL", QStringLiteral("Hent Data fra OPL 972X"), {240, 405, 2745, 345});
    drawInItsOwnColour(OPL, this);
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

} // namespace velkar
