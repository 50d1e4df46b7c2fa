// The about box: layout, sound, links, placement over the main window, one box per showing.
#include <QApplication>
#include <QCursor>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>

#include "About.h"
#include "ClickableLabel.h"
#include "FakeAddressSource.h"
#include "FileProperties.h"
#include "RecordingDesktopOpener.h"
#include "RecordingSoundPlayer.h"
#include "Settings.h"
#include "ShadowLabel.h"
#include "SondrelVersion.h"
#include "TempWorkingDir.h"
#include "sdMainForm.h"

namespace {

// Each test runs in its own temporary working directory, where a sound marker may be placed, with
// a sound player and a desktop opener that only record the requests made to them.
class AboutBoxTest : public testing::Test {
protected:
    TempWorkingDir cwd;
    RecordingSoundPlayer sound;
    RecordingDesktopOpener opener;
};

TEST_F(AboutBoxTest, DialogFrameCaptionAndSize) {
    TAboutBox box(sound, opener);
    EXPECT_EQ(box.windowTitle(), QStringLiteral("About Sondrel"));
    EXPECT_EQ(box.size(), QSize(298, 213));
    EXPECT_EQ(box.minimumSize(), box.maximumSize()) << "fixed size";
    // A dialog frame: the window flags carry neither a minimise nor a maximise button.
    EXPECT_FALSE(box.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(box.windowFlags() & Qt::WindowMaximizeButtonHint);
    // pixelSize is -1 unless the font was set in pixels, so this also checks the unit, not only
    // the size.
    EXPECT_EQ(box.font().pixelSize(), 11);
}

TEST_F(AboutBoxTest, PartsInTheirPlaces) {
    TAboutBox box(sound, opener);
    struct Part {
        const char* name;
        QWidget* parent;
        QRect place;
    };
    // Labels drawn at their text width are checked separately below.
    const Part parts[] = {
        {"Panel1", &box, {8, 8, 281, 161}},          {"ProgramIcon", box.Panel1, {15, 8, 48, 44}},
        {"Copyright", box.Panel1, {8, 84, 266, 13}}, {"RxLabel1", box.Panel1, {75, 10, 102, 28}},
        {"Bevel2", box.Panel1, {21, 70, 240, 2}},    {"Bevel1", box.Panel1, {21, 134, 240, 2}},
        {"OKButton", &box, {111, 180, 75, 25}},
    };
    // Each part is looked up by object name, so renaming a widget fails here; the geometry is
    // relative to the stated parent.
    for (const Part& p : parts) {
        SCOPED_TRACE(p.name);
        auto* w = box.findChild<QWidget*>(QLatin1String(p.name));
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->parentWidget(), p.parent);
        EXPECT_EQ(w->geometry(), p.place);
    }

    // Links take the width of their text from the stated left edge.
    for (QLabel* link :
         {static_cast<QLabel*>(box.AppVersion), static_cast<QLabel*>(box.ProgrammerLabel)}) {
        SCOPED_TRACE(link->objectName().toStdString());
        EXPECT_EQ(link->parentWidget(), box.Panel1);
        // Sized to its own size hint, so a longer caption widens the link to the right without
        // cutting it.
        EXPECT_EQ(link->width(), link->sizeHint().width());
    }
    EXPECT_EQ(box.AppVersion->pos(), QPoint(84, 40));
    EXPECT_EQ(box.ProgrammerLabel->pos(), QPoint(127, 107));
    // The fixed-size "Programmer: " stays centred where it was drawn and is never cut.
    EXPECT_EQ(box.PorgLabel->parentWidget(), box.Panel1);
    // The label may grow past 68 pixels for a wider font, but its centre must stay within a pixel
    // of the centre of the original 68-wide rectangle, so it widens on both sides.
    EXPECT_LE(qAbs(box.PorgLabel->geometry().center().x() - QRect(60, 107, 68, 13).center().x()),
              1);
    EXPECT_EQ(box.PorgLabel->y(), 107);
    EXPECT_GE(box.PorgLabel->width(), qMax(68, box.PorgLabel->sizeHint().width()));
}

TEST_F(AboutBoxTest, CaptionsColoursFontsTooltipsAndCursors) {
    TAboutBox box(sound, opener);
    struct Link {
        QLabel* label;
        QString caption;
        QString tooltip;
    };
    // Both links share one look: blue underlined text, a pointing-hand cursor and the box's
    // 11-pixel font. Only the caption and the tooltip differ, and the tooltips keep their
    // surrounding spaces.
    const Link links[] = {
        {box.AppVersion, QStringLiteral(SONDREL_VERSION_CAPTION),
         QStringLiteral(" View Application Properties Dialog ")},
        {box.ProgrammerLabel, QString::fromUtf8(ProgrammerName), QStringLiteral(" Send mail ")},
    };
    for (const Link& l : links) {
        SCOPED_TRACE(l.caption.toStdString());
        EXPECT_EQ(l.label->text(), l.caption);
        EXPECT_EQ(l.label->toolTip(), l.tooltip);
        EXPECT_EQ(l.label->cursor().shape(), Qt::PointingHandCursor);
        EXPECT_EQ(l.label->palette().color(QPalette::WindowText), QColor(Qt::blue));
        EXPECT_TRUE(l.label->font().underline());
        EXPECT_EQ(l.label->font().pixelSize(), 11);
    }
    EXPECT_EQ(box.ProgramIcon->toolTip(), QStringLiteral(" Visit Sondrel Website "));
    EXPECT_EQ(box.ProgramIcon->cursor().shape(), Qt::PointingHandCursor);
    // The icon carries a picture and is centred in its label.
    EXPECT_FALSE(box.ProgramIcon->pixmap().isNull());
    EXPECT_TRUE(box.ProgramIcon->alignment() & Qt::AlignCenter);

    EXPECT_EQ(box.Copyright->text(), QString::fromUtf8(CopyrightLine));
    EXPECT_TRUE(box.Copyright->alignment() & Qt::AlignHCenter);
    EXPECT_EQ(box.PorgLabel->text(), QStringLiteral("Programmer: "));
    EXPECT_TRUE(box.PorgLabel->alignment() & Qt::AlignHCenter);

    EXPECT_EQ(box.RxLabel1->text(), QStringLiteral(" Sondrel "));
    // Green text with a black shadow offset one pixel right and one pixel down.
    EXPECT_EQ(box.RxLabel1->textColor(), QColor(0, 128, 0));
    EXPECT_EQ(box.RxLabel1->shadowColor(), QColor(Qt::black));
    EXPECT_EQ(box.RxLabel1->shadowOffset(), QPoint(1, 1));
    EXPECT_TRUE(box.RxLabel1->font().bold());
    EXPECT_TRUE(box.RxLabel1->font().italic());
    EXPECT_EQ(box.RxLabel1->font().pixelSize(), 24);

    EXPECT_EQ(box.OKButton->text(), QStringLiteral("OK"));
    // As the default button, OK is the one that Enter presses.
    EXPECT_TRUE(box.OKButton->isDefault());
}

TEST_F(AboutBoxTest, OkClosesWithAccepted) {
    TAboutBox box(sound, opener);
    // exec blocks in its own event loop, so the click is queued on a zero-delay timer that runs
    // once that loop is going.
    QTimer::singleShot(0, &box, [&box] { box.OKButton->click(); });
    EXPECT_EQ(box.exec(), QDialog::Accepted);
}

// The marker silences the sound both on creation and on the icon's click, but it never stops the
// icon's page from opening; every sound is requested in Replace mode.
TEST_F(AboutBoxTest, SoundOnCreationAndIconClickOnlyWithoutTheMarker) {
    for (const bool marker : {false, true}) {
        SCOPED_TRACE(marker ? "marker present" : "marker absent");
        // A fresh directory on each pass, so the marker placed for the second pass cannot affect
        // the first.
        TempWorkingDir dir;
        if (marker)
            dir.PutSoundMarker();
        RecordingSoundPlayer player;
        RecordingDesktopOpener links;
        TAboutBox box(player, links);
        EXPECT_EQ(player.Requests.size(), marker ? 0u : 1u) << "on creation";
        QTest::mouseClick(box.ProgramIcon, Qt::LeftButton);
        EXPECT_EQ(player.Requests.size(), marker ? 0u : 2u) << "on the icon's click";
        for (SoundMode mode : player.Requests)
            EXPECT_EQ(mode, SoundMode::Replace);
        // The page opens either way.
        using Request = std::pair<QString, QString>;
        EXPECT_EQ(links.Requests,
                  (std::vector<Request>{{"OpenUrl", QString::fromUtf8(ProductPageUrl)}}));
    }
}

TEST_F(AboutBoxTest, ProgrammerLinkOpensAMailWithTheStatedSubject) {
    TAboutBox box(sound, opener);
    QTest::mouseClick(box.ProgrammerLabel, Qt::LeftButton);
    ASSERT_EQ(opener.Requests.size(), 1u);
    EXPECT_EQ(opener.Requests[0].first, QStringLiteral("OpenUrl"));
    // The subject's spaces are left unencoded in the request.
    EXPECT_EQ(opener.Requests[0].second, QStringLiteral("mailto:") +
                                             QString::fromUtf8(ProgrammerEmail) +
                                             QStringLiteral("?subject=Sondrel v1.0 Build 008"));
    // What a mail program receives once the desktop has parsed it.
    const QUrl url(opener.Requests[0].second, QUrl::TolerantMode);
    // Parsed in tolerant mode, the request must still give the address as the path and the whole
    // subject as the decoded query.
    EXPECT_EQ(url.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(url.path(), QString::fromUtf8(ProgrammerEmail));
    EXPECT_EQ(url.query(QUrl::FullyDecoded), QStringLiteral("subject=Sondrel v1.0 Build 008"));
}

TEST_F(AboutBoxTest, VersionLinkShowsTheRunningExecutablesProperties) {
    TAboutBox box(sound, opener);
    QTest::mouseClick(box.AppVersion, Qt::LeftButton);
    ASSERT_EQ(opener.Requests.size(), 1u);
    EXPECT_EQ(opener.Requests[0].first, QStringLiteral("ShowItemProperties"));
    // The executable itself, by full path, wherever it was started from.
    EXPECT_EQ(opener.Requests[0].second,
              QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
    // When the opener reports success, no properties form is created as a child of the box.
    EXPECT_EQ(box.findChild<TFilePropertiesForm*>(), nullptr) << "a file manager took it";
}

TEST_F(AboutBoxTest, VersionLinkFallsBackToOurOwnPropertiesWindow) {
    // Making the opener report failure sends the click to the fallback: a TFilePropertiesForm that
    // is a child of the box yet its own window.
    opener.Answer = false; // no file manager answers
    TAboutBox box(sound, opener);
    box.show();
    QTest::mouseClick(box.AppVersion, Qt::LeftButton);
    auto* form = box.findChild<TFilePropertiesForm*>();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->isWindow()) << "a window beside the box";
    EXPECT_TRUE(box.isVisible()) << "the box stays open";

    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    EXPECT_EQ(form->Value(QStringLiteral("Location")), exe.canonicalFilePath());
    EXPECT_TRUE(form->Value(QStringLiteral("Size")).endsWith(QStringLiteral(" bytes")));
    EXPECT_FALSE(form->Value(QStringLiteral("Modified")).isEmpty());
    struct Field {
        const char* caption;
        const char* value;
    };
    const Field fields[] = {
        {"File version", SONDREL_VERSION},
        {"Product version", SONDREL_VERSION},
        {"FileDescription", "Windows GUI Ping Tool"},
        {"Comments", "Windows GUI Ping Tool"},
        {"FileVersion", SONDREL_VERSION},
        {"ProductVersion", SONDREL_PRODUCT_VERSION_TEXT},
        {"ProductName", "Sondrel"},
        {"OriginalFilename", "Sondrel.exe"},
        {"InternalName", ""},
        {"LegalTrademarks", ""},
    };
    for (const Field& f : fields)
        EXPECT_EQ(form->Value(QLatin1String(f.caption)), QLatin1String(f.value)) << f.caption;
    // The language field only has to contain the code, not equal it.
    EXPECT_TRUE(form->Value(QStringLiteral("Language")).contains(QStringLiteral("0x1009")));

    // Freed when closed.
    QPointer<TFilePropertiesForm> watch(form);
    form->close();
    // The form is deleted once closed, possibly later in the event loop, so the guarded pointer is
    // polled for up to two seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return watch.isNull(); }, 2000));
}

// AboutBoxPosition puts the box's centre on the main window's centre. Each coordinate is the main
// window's edge plus half the signed size difference, truncated toward zero, and it is never
// clamped to a screen. For example, width 203 minus 304 is -101, which halves to -50, giving x =
// -50; height 101 minus 240 is -139, which halves to -69.
TEST(AboutBoxPosition, CentreOnCentreBySignedHalvesNeverClamped) {
    const QSize box(304, 240); // an outer size
    struct Case {
        QRect mainWindow;
        QPoint expected;
    };
    const Case cases[] = {
        {{100, 50, 404, 360}, {150, 110}},     // larger: inside
        {{100, 50, 304, 240}, {100, 50}},      // same size
        {{10, 20, 200, 100}, {-42, -50}},      // smaller: beyond both edges
        {{0, 0, 203, 101}, {-50, -69}},        // odd differences round toward zero
        {{-500, -300, 100, 80}, {-602, -380}}, // off the screen stays off
    };
    for (const Case& c : cases)
        EXPECT_EQ(AboutBoxPosition(c.mainWindow, box), c.expected)
            << c.mainWindow.x() << "," << c.mainWindow.y() << " " << c.mainWindow.width() << "x"
            << c.mainWindow.height();
}

// Help > About on the main window.
class AboutCommandTest : public testing::Test {
protected:
    // Builds the main form with an offline fake address source, the shared recording sound player
    // and an opener the form takes ownership of; the raw pointer is kept so tests can still read
    // its requests after the move.
    void SetUp() override {
        TsdMainForm::Services services;
        services.AddressSource = std::make_shared<FakeAddressSource>(FakeAddressSource::Offline());
        services.Sound = sound;
        auto links = std::make_unique<RecordingDesktopOpener>();
        opener = links.get();
        services.Opener = std::move(links);
        Form = std::make_unique<TsdMainForm>(std::move(services));
    }

    // Triggers About1; while the box is open, inspect(box) runs, then OK closes it.
    void OpenAbout(const std::function<void(TAboutBox&)>& inspect) {
        // trigger runs the box modally and returns only when the box closes, so the inspection is
        // queued on a zero timer that fires inside the box's event loop. It checks that the active
        // modal widget is a TAboutBox, inspects it and clicks OK so trigger returns. If no box
        // appeared, seen stays false and the test fails.
        bool seen = false;
        QTimer::singleShot(0, Form.get(), [&] {
            auto* box = qobject_cast<TAboutBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            seen = true;
            inspect(*box);
            box->OKButton->click();
        });
        Form->About1->trigger();
        EXPECT_TRUE(seen) << "no modal about box";
    }

    TempWorkingDir cwd;
    std::shared_ptr<RecordingSoundPlayer> sound = std::make_shared<RecordingSoundPlayer>();
    RecordingDesktopOpener* opener = nullptr;
    std::unique_ptr<TsdMainForm> Form;
};

// AboutBox points at the box while it is shown and is null again after OK closes it, with the box
// freed; a second trigger builds a new box instead of reusing the old one.
TEST_F(AboutCommandTest, ANewModalBoxEachTimeFreedWhenClosed) {
    Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    std::vector<QPointer<TAboutBox>> boxes;
    for (int i = 0; i < 2; ++i) {
        OpenAbout([&](TAboutBox& box) {
            EXPECT_EQ(AboutBox, &box);
            EXPECT_EQ(box.windowModality(), Qt::ApplicationModal);
            EXPECT_TRUE(box.isVisible());
            boxes.emplace_back(&box);
        });
        ASSERT_EQ(boxes.size(), size_t(i + 1));
        EXPECT_TRUE(boxes.back().isNull()) << "freed when closed";
        EXPECT_EQ(AboutBox, nullptr);
    }
    // Two boxes give two creation sounds, because the fixture's working directory has no marker.
    EXPECT_EQ(sound->Requests.size(), 2u) << "each new box plays on creation";
}

TEST_F(AboutCommandTest, PlacedOverTheMainWindowEvenWhenSmallerThanTheBox) {
    for (const QSize size : {QSize(600, 500), QSize(150, 90)}) {
        SCOPED_TRACE(size.width());
        // The minimum size is cleared so that the 150x90 case really makes the main window smaller
        // than the box.
        Form->setMinimumSize(0, 0);
        Form->resize(size);
        Form->move(40, 30);
        Form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
        OpenAbout([&](TAboutBox& box) {
            const QRect main = Form->frameGeometry();
            const QRect outer = box.frameGeometry();
            // Frame geometries are compared because AboutBoxPosition works on outer sizes; the
            // centres may differ by a pixel because odd differences are truncated.
            EXPECT_EQ(outer.topLeft(), AboutBoxPosition(main, outer.size()));
            EXPECT_LE(qAbs(outer.center().x() - main.center().x()), 1);
            EXPECT_LE(qAbs(outer.center().y() - main.center().y()), 1);
        });
    }
}

// Between BeginBusy and EndBusy the About command does nothing: no box is created and no sound is
// requested.
TEST_F(AboutCommandTest, RefusedWhileACommandRuns) {
    Form->BeginBusy();
    Form->About1->trigger();
    Form->EndBusy();
    EXPECT_EQ(AboutBox, nullptr);
    EXPECT_TRUE(sound->Requests.empty());
}

} // namespace

// The captions come from the build's one version number: 1.0.0.9 reads "Version 1.0 Build
// 009" and "1.00".
TEST(VersionTexts, FollowTheBuildsVersionNumber) {
    // Rebuilds both captions from the version number: the caption takes major and minor plus the
    // fourth field as a three-digit build, and the product text takes major with minor as two
    // digits; the third field appears in neither.
    unsigned major = 0, minor = 0, patch = 0, build = 0;
    // Exactly four unsigned fields must parse, or the test stops here.
    ASSERT_EQ(std::sscanf(SONDREL_VERSION, "%u.%u.%u.%u", &major, &minor, &patch, &build), 4);
    char caption[64], product[16];
    std::snprintf(caption, sizeof caption, "Version %u.%u Build %03u", major, minor, build);
    std::snprintf(product, sizeof product, "%u.%02u", major, minor);
    EXPECT_STREQ(SONDREL_VERSION_CAPTION, caption);
    EXPECT_STREQ(SONDREL_PRODUCT_VERSION_TEXT, product);
}
