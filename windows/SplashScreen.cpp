/*
 * Builds the splash window and keeps it above the program's other windows while it is shown. The
 * constructor records itself in SplashForm, lays the picture and two green labels over a fixed
 * square and centres the window on the desktop. A show requested by the program installs an
 * application-wide event filter and runs FormShow; hiding removes the filter. The destructor
 * clears SplashForm only if it still points here.
 */
#include "SplashScreen.h"

#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QShowEvent>

#include <algorithm>

#include "LabelSizing.h"
#include "MarkerFile.h"
#include "Settings.h"
#include "SondrelVersion.h"
#include "SoundPlayer.h"
#include "WindowAccessibleRole.h"
#include "WindowFonts.h"

TSplashForm* SplashForm = nullptr;

namespace {
constexpr int kSize = 300;
const QColor kLabelGreen(0, 235, 0);

// Every splash label is bold desktop sans-serif at the given pixel height, in the fixed green.
QLabel* AddLabel(QWidget* parent, const char* name, const QString& text, int pixelHeight) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    QFont font = DesktopSansSerif(pixelHeight);
    font.setBold(true);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, kLabelGreen);
    label->setPalette(palette);
    // Transparent: the picture shows through around the letters.
    label->setAutoFillBackground(false);
    return label;
}
} // namespace

TSplashForm::TSplashForm(std::shared_ptr<SoundPlayer> sound)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      sound_(std::move(sound)) {
    SplashForm = this;
    InstallWindowAccessibleRole();
    setObjectName(QStringLiteral("SplashForm"));
    // Hidden by the main window, freed only at program end; never the reason to quit.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAttribute(Qt::WA_QuitOnClose, false);
    setFont(DesktopSansSerif(11));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    setAutoFillBackground(true);
    setFixedSize(kSize, kSize);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(QPixmap(QStringLiteral(":/SPLASH")));
    Image1->setGeometry(0, 0, kSize, kSize);

    // The version label keeps its drawn width unless its text needs more.
    VerLabel = AddLabel(this, "VerLabel", QStringLiteral(SONDREL_VERSION_CAPTION), 13);
    VerLabel->setGeometry(9, 261, 193, 17);
    WidenToFit(VerLabel);
    Label1 = AddLabel(this, "Label1", QString::fromUtf8(CopyrightLine), 11);
    Label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label1->setGeometry(7, 283, 199, 13);
    AutoSizeWidth(Label1);

    // The square is centred on the available area of the whole virtual desktop, across all
    // screens; with no primary screen it keeps its default position.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desktop = screen->availableVirtualGeometry();
        move(desktop.center() - QPoint(kSize / 2, kSize / 2));
    }
}

TSplashForm::~TSplashForm() {
    if (SplashForm == this)
        SplashForm = nullptr;
}

void TSplashForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system, such as a restore after minimizing; only a
    // show the program asks for installs the filter and replays the translucency and the sound.
    if (!event->spontaneous()) {
        qApp->installEventFilter(this);
        FormShow();
    }
}

void TSplashForm::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Without this removal the hidden splash would keep raising itself whenever another window
    // appears.
    qApp->removeEventFilter(this);
}

bool TSplashForm::eventFilter(QObject* watched, QEvent* event) {
    // The filter only reacts and never consumes the event: it returns false in every case, so the
    // shown widget proceeds normally.
    if (event->type() != QEvent::Show || watched == this || !watched->isWidgetType())
        return false;
    // Windows and dialogs, not menus and tooltips, which must show over everything.
    const Qt::WindowType type = static_cast<QWidget*>(watched)->windowType();
    if (type == Qt::Window || type == Qt::Dialog)
        raise();
    return false;
}

void TSplashForm::FormShow() {
    SetWindowAlpha(this, kAlpha);
    if (sound_ && !MarkerFilePresent(kSoundMarkerFile))
        sound_->Play(SoundMode::Replace);
}

// Out-of-range values are clamped first: 300 gives full opacity 1.0, -5 gives 0, and kAlpha 185
// gives about 0.725.
void SetWindowAlpha(QWidget* window, int alpha) {
    if (!window)
        return;
    // Qt hands the opacity to the window system, which ignores it where it has no
    // translucency (no compositor, some Wayland shells): the window then stays opaque.
    window->setWindowOpacity(std::clamp(alpha, 0, 255) / 255.0);
}
