// The splash window: its layout, its start-up sound, and its life beside the main window.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "FakeAddressSource.h"
#include "RecordingSoundPlayer.h"
#include "Settings.h"
#include "SondrelVersion.h"
#include "SplashScreen.h"
#include "TempWorkingDir.h"
#include "sdMainForm.h"

namespace {

// The text colour both splash labels must carry in their palettes.
const QColor kGreen(0, 235, 0);

TEST(SplashForm, LayoutFlagsLabelsAndColours) {
    TSplashForm splash(std::make_shared<RecordingSoundPlayer>());
    // Building the splash sets the global SplashForm to it; the main window later reaches the
    // splash through that global.
    EXPECT_EQ(SplashForm, &splash);
    EXPECT_EQ(splash.size(), QSize(300, 300));
    EXPECT_EQ(splash.minimumSize(), splash.maximumSize()) << "fixed size";
    EXPECT_TRUE(splash.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(splash.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(splash.autoFillBackground());
    EXPECT_EQ(splash.palette().color(QPalette::Window), QColor(Qt::white));
    // A tolerance of one pixel allows for QRect::center rounding halves down on both rectangles.
    const QRect desktop = QGuiApplication::primaryScreen()->availableVirtualGeometry();
    const QPoint offCentre = splash.geometry().center() - desktop.center();
    EXPECT_LE(qAbs(offCentre.x()), 1) << "centred on the desktop";
    EXPECT_LE(qAbs(offCentre.y()), 1) << "centred on the desktop";

    ASSERT_NE(splash.Image1, nullptr);
    EXPECT_EQ(splash.Image1->geometry(), QRect(0, 0, 300, 300));
    EXPECT_EQ(splash.Image1->pixmap().size(), QSize(300, 300));

    struct Expected {
        QLabel* label;
        QString text;
        QRect place;
        int pixelHeight;
    };
    // Only the y, the height and the font are fixed for both labels; the x and width may grow as
    // long as the text is not cut.
    const Expected labels[] = {
        {splash.VerLabel, QStringLiteral(SONDREL_VERSION_CAPTION), {9, 261, 193, 17}, 13},
        {splash.Label1, QString::fromUtf8(CopyrightLine), {7, 283, 199, 13}, 11},
    };
    for (const Expected& e : labels) {
        SCOPED_TRACE(e.text.toStdString());
        ASSERT_NE(e.label, nullptr);
        EXPECT_EQ(e.label->text(), e.text);
        EXPECT_EQ(e.label->y(), e.place.y());
        EXPECT_EQ(e.label->height(), e.place.height());
        EXPECT_TRUE(e.label->font().bold());
        EXPECT_EQ(e.label->font().pixelSize(), e.pixelHeight);
        EXPECT_EQ(e.label->palette().color(QPalette::WindowText), kGreen);
        EXPECT_FALSE(e.label->autoFillBackground()) << "the picture shows through";
        EXPECT_GE(e.label->width(), e.label->sizeHint().width()) << "text not cut";
    }
    EXPECT_EQ(splash.VerLabel->x(), 9);
    // The copyright line is right-aligned and keeps its right edge.
    EXPECT_TRUE(splash.Label1->alignment() & Qt::AlignRight);
    // The right edge of QRect(7, 283, 199, 13) is 7 + 199 - 1 = 205, so the label may widen only
    // to its left.
    EXPECT_EQ(splash.Label1->geometry().right(), QRect(7, 283, 199, 13).right());
}

TEST(SplashForm, ShowingAsksForOpacity185) {
    TSplashForm splash(std::make_shared<RecordingSoundPlayer>());
    EXPECT_DOUBLE_EQ(splash.windowOpacity(), 1.0);
    splash.show();
    // 185 / 255 is about 0.7255; half a step of tolerance allows for the opacity being kept as a
    // whole number out of 255.
    EXPECT_NEAR(splash.windowOpacity(), 185 / 255.0, 0.5 / 255);
}

TEST(SplashForm, PlaysTheSoundOnShowOnlyWithoutTheMarker) {
    // Each pass gets its own empty working directory, so a marker put in one pass never reaches
    // the other.
    for (const bool marker : {false, true}) {
        SCOPED_TRACE(marker ? "marker present" : "marker absent");
        TempWorkingDir cwd;
        if (marker)
            cwd.PutSoundMarker();
        auto sound = std::make_shared<RecordingSoundPlayer>();
        TSplashForm splash(sound);
        // The sound is asked for on show, never in the constructor.
        EXPECT_TRUE(sound->Requests.empty()) << "not before it shows";
        splash.show();
        if (marker)
            EXPECT_TRUE(sound->Requests.empty());
        else
            EXPECT_EQ(sound->Requests, std::vector<SoundMode>{SoundMode::Replace});
    }
}

// The program entry's order: splash first, then the main window, which hides the splash
// one second after it shows.
TEST(SplashForm, HiddenNotDestroyedASecondAfterTheMainWindowShows) {
    auto splash = std::make_unique<TSplashForm>(std::make_shared<RecordingSoundPlayer>());
    // The QPointer turns null if anything deletes the splash, which tells hiding apart from
    // freeing.
    QPointer<TSplashForm> watch(splash.get());
    splash->show();

    TsdMainForm::Services services;
    services.AddressSource = std::make_shared<FakeAddressSource>(FakeAddressSource::Offline());
    services.Sound = std::make_shared<RecordingSoundPlayer>();
    TsdMainForm form(std::move(services));
    // The splash is handed over before show, because the one-second hide counts from the main
    // window's show.
    form.SetSplashForm(splash.get());
    QElapsedTimer clock;
    clock.start();
    form.show();
    EXPECT_TRUE(splash->isVisible());

    // Waits up to ten seconds while events run, so the hide timer can fire.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !splash->isVisible(); }, 10000));
    // The hide must not come early: at least 1000 ms after form.show().
    EXPECT_GE(clock.elapsed(), 1000);
    EXPECT_FALSE(watch.isNull()) << "closing hides, it does not free";
    // The global still names the hidden splash after it is hidden.
    EXPECT_EQ(SplashForm, splash.get());
    EXPECT_TRUE(form.isVisible()) << "closing the splash does not end the program";
}

} // namespace
