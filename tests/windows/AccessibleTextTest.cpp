// Every text a window shows is also readable through assistive technology.
#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

#include "About.h"
#include "FakeAddressSource.h"
#include "RecordingDesktopOpener.h"
#include "RecordingSoundPlayer.h"
#include "ShadowLabel.h"
#include "SplashScreen.h"
#include "TempWorkingDir.h"
#include "sdMainForm.h"

namespace {

// The text a widget paints, or nothing for widgets that paint no text of their own.
QString ShownText(QWidget* w) {
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text();
    if (auto* shadow = qobject_cast<ShadowLabel*>(w))
        return shadow->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text();
    return {};
}

// Each visible widget of `window` that shows a text has an accessible interface whose name
// or value holds it.
void ExpectTextsReadable(QWidget& window) {
    window.show();
    for (QWidget* w : window.findChildren<QWidget*>()) {
        const QString shown = ShownText(w).remove(QLatin1Char('&')).trimmed();
        if (shown.isEmpty() || !w->isVisibleTo(&window))
            continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(a, nullptr) << w->objectName().toStdString();
        const QString read = a->text(QAccessible::Name) + QLatin1Char('\n') +
                             a->text(QAccessible::Value) + QLatin1Char('\n') +
                             a->text(QAccessible::Description);
        EXPECT_TRUE(read.contains(shown))
            << w->objectName().toStdString() << " shows \"" << shown.toStdString()
            << "\" but reads \"" << read.toStdString() << "\"";
    }
}

TEST(AccessibleText, EveryShownTextOfEveryWindowIsRead) {
    TempWorkingDir cwd;
    RecordingSoundPlayer sound;
    RecordingDesktopOpener opener;
    TAboutBox about(sound, opener);
    ExpectTextsReadable(about);
    TSplashForm splash(std::make_shared<RecordingSoundPlayer>());
    ExpectTextsReadable(splash);
    TsdMainForm::Services services;
    services.AddressSource = std::make_shared<FakeAddressSource>(FakeAddressSource::Offline());
    services.Sound = std::make_shared<RecordingSoundPlayer>();
    services.Opener = std::make_unique<RecordingDesktopOpener>();
    TsdMainForm main(std::move(services));
    ExpectTextsReadable(main);
}

// Each top-level window is announced as what it is: a window (a frame), or a dialog for a
// box; never as a "filler".
TEST(AccessibleText, EveryTopLevelWindowReadsAsAWindow) {
    TempWorkingDir cwd;
    RecordingSoundPlayer sound;
    RecordingDesktopOpener opener;
    TAboutBox about(sound, opener);
    TSplashForm splash(std::make_shared<RecordingSoundPlayer>());
    TsdMainForm::Services services;
    services.AddressSource = std::make_shared<FakeAddressSource>(FakeAddressSource::Offline());
    services.Sound = std::make_shared<RecordingSoundPlayer>();
    services.Opener = std::make_unique<RecordingDesktopOpener>();
    TsdMainForm main(std::move(services));
    const struct {
        QWidget* window;
        QAccessible::Role role;
    } cases[] = {{&splash, QAccessible::Window},
                 {&main, QAccessible::Window},
                 {&about, QAccessible::Dialog}};
    for (const auto& c : cases) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c.window);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->role(), c.role) << c.window->metaObject()->className();
    }
}

} // namespace
