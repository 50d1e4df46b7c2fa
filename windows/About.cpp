/*
 * Builds the fixed-size About dialog from hand-placed Qt widgets. Its clickable labels are wired
 * to handlers that open a web page, a mail draft or the program file's properties through
 * DesktopOpener, and each click runs through Guarded. A sound plays when the dialog is built and
 * on an icon click, unless the sound marker file exists. The destructor clears the global AboutBox
 * pointer only if it still names this dialog. AboutBoxPosition gives the spot that centres a box
 * on the main window.
 */
#include "About.h"

#include <QCoreApplication>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "ClickableLabel.h"
#include "DesktopOpener.h"
#include "ErrorReport.h"
#include "FileProperties.h"
#include "LabelSizing.h"
#include "MarkerFile.h"
#include "Settings.h"
#include "ShadowLabel.h"
#include "SondrelVersion.h"
#include "SoundPlayer.h"
#include "WindowFonts.h"

// The destructor resets this only when it points at the box being destroyed, so another box
// recorded here is kept.
TAboutBox* AboutBox = nullptr;

namespace {
// Each widget is parented to `parent`, so Qt deletes it with the dialog; the class must take a
// text and a parent.
template <class Label>
Label* AddLabel(QWidget* parent, const char* name, const QString& text, QRect place) {
    auto* label = new Label(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(place);
    return label;
}

// Blue, underlined, hand cursor, with a tooltip: the look of the box's text links.
void MakeLink(ClickableLabel* label, const char* tooltip) {
    QFont font = DesktopSansSerif(11);
    font.setUnderline(true);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::blue);
    label->setPalette(palette);
    label->setCursor(Qt::PointingHandCursor);
    label->setToolTip(QLatin1String(tooltip));
}

// A sunken horizontal line, used as a separator between the panel's groups of labels.
QFrame* AddRule(QWidget* parent, const char* name, QRect place) {
    auto* line = new QFrame(parent);
    line->setObjectName(QLatin1String(name));
    line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    line->setGeometry(place);
    return line;
}
} // namespace

TAboutBox::TAboutBox(SoundPlayer& sound, DesktopOpener& opener, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      sound_(sound), opener_(opener) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About Sondrel"));
    setFont(DesktopSansSerif(11));
    // Every widget below is placed by absolute pixel geometry inside this fixed size, so moving
    // one means checking its neighbours.
    setFixedSize(298, 213);
    setSizeGripEnabled(false);

    // Raised inner and lowered outer bevel: an etched frame.
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    Panel1->setLineWidth(1);
    Panel1->setMidLineWidth(0);
    Panel1->setGeometry(8, 8, 281, 161);

    ProgramIcon = new ClickableLabel(Panel1);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setGeometry(15, 8, 48, 44);
    ProgramIcon->setAlignment(Qt::AlignCenter);
    // The icon at its usual size, centred; the larger picture serves high-density screens.
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/sondrel-32.png"));
    icon.addFile(QStringLiteral(":/icons/sondrel-48.png"));
    // The pixmap is asked for at the screen's pixel ratio, so on a high-density screen it can be
    // drawn from the 48-pixel file.
    ProgramIcon->setPixmap(icon.pixmap(QSize(32, 32), devicePixelRatio()));
    ProgramIcon->setCursor(Qt::PointingHandCursor);
    ProgramIcon->setToolTip(QStringLiteral(" Visit Sondrel Website "));
    // A picture has no text of its own for assistive tools.
    ProgramIcon->setAccessibleName(QStringLiteral("Visit Sondrel Website"));
    connect(ProgramIcon, &ClickableLabel::clicked, this,
            [this] { Guarded([this] { ProgramIconClick(); }); });

    AppVersion = AddLabel<ClickableLabel>(
        Panel1, "AppVersion", QStringLiteral(SONDREL_VERSION_CAPTION), {84, 40, 100, 13});
    MakeLink(AppVersion, " View Application Properties Dialog ");
    // Sized after MakeLink so the width is measured in the underlined link font.
    AutoSizeWidth(AppVersion);
    connect(AppVersion, &ClickableLabel::clicked, this,
            [this] { Guarded([this] { AppVersionClick(); }); });

    Copyright =
        AddLabel<QLabel>(Panel1, "Copyright", QString::fromUtf8(CopyrightLine), {8, 84, 266, 13});
    Copyright->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    WidenToFit(Copyright);

    PorgLabel =
        AddLabel<QLabel>(Panel1, "PorgLabel", QStringLiteral("Programmer: "), {60, 107, 68, 13});
    PorgLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    WidenToFit(PorgLabel);

    ProgrammerLabel = AddLabel<ClickableLabel>(
        Panel1, "ProgrammerLabel", QString::fromUtf8(ProgrammerName), {127, 107, 88, 13});
    MakeLink(ProgrammerLabel, " Send mail ");
    AutoSizeWidth(ProgrammerLabel);
    connect(ProgrammerLabel, &ClickableLabel::clicked, this,
            [this] { Guarded([this] { ProgrammerLabelClick(); }); });

    RxLabel1 =
        AddLabel<ShadowLabel>(Panel1, "RxLabel1", QStringLiteral(" Sondrel "), {75, 10, 102, 28});
    RxLabel1->setAlignment(Qt::AlignCenter);
    QFont title = DesktopSerif(24);
    title.setBold(true);
    title.setItalic(true);
    RxLabel1->setFont(title);
    RxLabel1->setTextColor(QColor(0, 128, 0));
    RxLabel1->setShadowColor(Qt::black);
    RxLabel1->setShadowOffset({1, 1});

    Bevel2 = AddRule(Panel1, "Bevel2", {21, 70, 240, 2});
    Bevel1 = AddRule(Panel1, "Bevel1", {21, 134, 240, 2});

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(111, 180, 75, 25);
    // The default button takes Enter, so Enter closes the dialog through accept.
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    // Called last so the sound starts only once every widget exists.
    FormCreate();
}

TAboutBox::~TAboutBox() {
    if (AboutBox == this)
        AboutBox = nullptr;
}

// The marker file's presence alone silences the box; Replace mode is passed to the player on each
// play.
void TAboutBox::PlaySoundUnlessMarked() {
    if (!MarkerFilePresent(kSoundMarkerFile))
        sound_.Play(SoundMode::Replace);
}

void TAboutBox::FormCreate() {
    PlaySoundUnlessMarked();
}

void TAboutBox::ProgramIconClick() {
    PlaySoundUnlessMarked();
    opener_.OpenUrl(QString::fromUtf8(ProductPageUrl));
}

void TAboutBox::AppVersionClick() {
    const QString executable = QCoreApplication::applicationFilePath();
    // The answer may come after the box has closed: then nothing more is shown.
    ShowFileProperties(opener_, executable,
                       [box = QPointer<TAboutBox>(this), executable](bool shown) {
                           // Nothing is left to do when a file manager showed the properties, or
                           // when the box closed before the answer came.
                           if (shown || box.isNull())
                               return;
                           // No file manager answered: show the same facts in a window of our own,
                           // beside the box.
                           auto* form = new TFilePropertiesForm(executable, box);
                           form->setWindowFlag(Qt::Window);
                           form->show();
                       });
}

void TAboutBox::ProgrammerLabelClick() {
    opener_.OpenUrl(MailtoTarget());
}

QString TAboutBox::MailtoTarget() {
    return QStringLiteral("mailto:") + QString::fromUtf8(ProgrammerEmail) +
           QStringLiteral("?subject=Sondrel v1.0 Build 008");
}

// For a window at (100, 50) sized 800 by 600 and a 298 by 213 box: x = 100 + 502 / 2 = 351, y = 50
// + 387 / 2 = 243. A box one pixel wider than the window gives -1 / 2 = 0, so it is not shifted
// left.
QPoint AboutBoxPosition(const QRect& mainWindow, const QSize& box) {
    // C++ integer division rounds toward zero, as the halves must.
    return {mainWindow.left() + (mainWindow.width() - box.width()) / 2,
            mainWindow.top() + (mainWindow.height() - box.height()) / 2};
}
