// Input handling: the Ping button's state, Enter, Esc, the busy gate and escaped errors.
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include <functional>

#include "Exception.h"
#include "InputQuery.h"
#include "LineMemo.h"
#include "MainFormFixture.h"
#include "ModalWatcher.h"
#include "QtTestWait.h"

namespace {

// Counts the Esc presses that get past a control to its parent.
class EscSpy : public QObject {
public:
    // Esc presses seen by the filtered object; the tests expect it to stay at 0, which shows that
    // the control itself consumed the key.
    int Escapes = 0;

protected:
    // Runs before the watched object handles each of its events; returning false passes every
    // event on, so counting never changes what the window does.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            ++Escapes;
        return false;
    }
};

// Replaces the Ping button's handler by a counter, so that no command runs.
int* CountPingClicks(TsdMainForm& form) {
    // The counter lives on the heap and is freed when the button is destroyed, so the returned
    // pointer stays valid as long as the form does and no test has to delete it.
    auto* count = new int(0);
    // Disconnecting every clicked connection from the button to the form drops the real Ping
    // handler; connections to other receivers are kept.
    QObject::disconnect(form.PingBtn, &QPushButton::clicked, &form, nullptr);
    // Using the button as the context object ties this connection to the button's lifetime.
    QObject::connect(form.PingBtn, &QPushButton::clicked, form.PingBtn, [count] { ++*count; });
    QObject::connect(form.PingBtn, &QObject::destroyed, [count] { delete count; });
    return count;
}

// The fixture's offline address source leaves the window in its offline state: an empty box and a
// disabled button, while the Ping menu item starts enabled.
TEST_F(MainFormTest, StartsOfflineWithoutAnAddress) {
    EXPECT_EQ(Form->StatusText(), QStringLiteral(" Status: Offline"));
    EXPECT_TRUE(Form->AddressEdit->text().isEmpty());
    EXPECT_FALSE(Form->PingBtn->isEnabled());
    EXPECT_TRUE(Form->Ping1->isEnabled());
    EXPECT_FALSE(Form->UseSoundEffects->isChecked());
    // The client starts at 4000, which is not the run state's 5000 host ping timeout; a Ping
    // command sets it to 5000, as PingLeavesTheWindowsClientWithTheHostPingTimeout checks.
    EXPECT_EQ(Form->ICMP->ReceiveTimeout, 4000);
    const WindowRunState& state = Form->RunState;
    EXPECT_EQ(state.ping.hostPingTimeout, 5000);
    EXPECT_EQ(state.ping.scanPingTimeout, 300);
    EXPECT_EQ(state.ping.lastOctet, 254);
    EXPECT_FALSE(Form->AbortRequested());
    EXPECT_FALSE(state.ping.resolveNames);
    EXPECT_FALSE(state.whoisServer.empty());
    EXPECT_FALSE(state.whoisQuery.empty());
}

// One typed character enables both the button and the menu item, and deleting it disables both.
// SetAddressText, which commands use, enables them the same way typing does.
TEST_F(MainFormTest, TypingEnablesPingButtonAndMenuItemTogether) {
    QTest::keyClicks(Form->AddressEdit, QStringLiteral("h"));
    EXPECT_TRUE(Form->PingBtn->isEnabled());
    EXPECT_TRUE(Form->Ping1->isEnabled());
    QTest::keyClick(Form->AddressEdit, Qt::Key_Backspace);
    EXPECT_FALSE(Form->PingBtn->isEnabled());
    EXPECT_FALSE(Form->Ping1->isEnabled());
    Form->SetAddressText("198.51.100.7");
    EXPECT_TRUE(Form->PingBtn->isEnabled());
    EXPECT_TRUE(Form->Ping1->isEnabled());
}

// Enter on an empty box must not click. With text present, Return and the keypad's Enter each
// click once, giving 2.
TEST_F(MainFormTest, EnterPressesPingButtonOnlyWhileEnabled) {
    int* clicks = CountPingClicks(*Form);
    QTest::keyClick(Form->AddressEdit, Qt::Key_Return);
    EXPECT_EQ(*clicks, 0);
    QTest::keyClicks(Form->AddressEdit, QStringLiteral("198.51.100.7"));
    QTest::keyClick(Form->AddressEdit, Qt::Key_Return);
    QTest::keyClick(Form->AddressEdit, Qt::Key_Enter);
    EXPECT_EQ(*clicks, 2);
}

// One Esc scenario: which control gets the key, whether the input box is read-only, and whether
// the window is busy.
struct EscCase {
    const char* what;
    bool memo;
    bool readOnly;
    bool busy;
};

// gtest calls this to print a failing parameter, so the report shows the description instead of
// raw bytes.
void PrintTo(const EscCase& c, std::ostream* out) {
    *out << c.what;
}

class EscKey : public MainFormTest, public testing::WithParamInterface<EscCase> {};

// Whatever the control or state, Esc must set the abort flag and never reach the central widget.
TEST_P(EscKey, SetsAbortAndIsSwallowedWhileOtherKeysPass) {
    const EscCase& c = GetParam();
    QWidget* control = c.memo ? static_cast<QWidget*>(Form->ResultsMemo) : Form->AddressEdit;
    Form->AddressEdit->setReadOnly(c.readOnly);
    EscSpy spy;
    // A filter on the parent sees only the keys the focused control did not accept.
    Form->centralWidget()->installEventFilter(&spy);
    if (c.busy)
        Form->BeginBusy();

    QTest::keyClick(control, Qt::Key_Escape);
    EXPECT_TRUE(Form->AbortRequested());
    EXPECT_EQ(spy.Escapes, 0);

    // Only the editable, idle box can show that ordinary keys still get through while Esc is
    // swallowed.
    if (!c.memo && !c.readOnly && !c.busy) {
        QTest::keyClicks(Form->AddressEdit, QStringLiteral("ab"));
        EXPECT_EQ(Form->AddressEdit->text(), QStringLiteral("ab"));
    }
    // Pairs with the BeginBusy above, so TearDown gets an idle window.
    if (c.busy)
        Form->EndBusy();
}

INSTANTIATE_TEST_SUITE_P(Controls, EscKey,
                         testing::Values(EscCase{"input box", false, false, false},
                                         EscCase{"read-only input box", false, true, false},
                                         EscCase{"input box while busy", false, true, true},
                                         EscCase{"results pane", true, false, false},
                                         EscCase{"results pane while busy", true, true, true}),
                         [](const testing::TestParamInfo<EscCase>& info) {
                             // gtest parameter names may hold only letters, digits and
                             // underscores. So the spaced descriptions go through PrintTo, and the
                             // names become Case0 to Case4.
                             return "Case" + std::to_string(info.index);
                         });

TEST_F(MainFormTest, BusyWindowTakesNoClickMenuKeyOrClose) {
    ShowAndSettle();
    int* clicks = CountPingClicks(*Form);
    // Taken before the window goes busy: the centre of File's title in the menu bar, used by both
    // clicks below.
    const QPoint fileMenuAt = Form->MainMenu->actionGeometry(Form->File1->menuAction()).center();

    // Going busy disables the button and pushes a wait cursor as the application's override
    // cursor.
    Form->BeginBusy();
    EXPECT_TRUE(Form->IsBusy());
    EXPECT_FALSE(Form->PingBtn->isEnabled());
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);

    // A command writing the input box re-enables the button; the gate still holds it.
    Form->SetAddressText("198.51.100.7");
    // SetAddressText re-enables the button even while busy, so the clicks below test the busy gate
    // rather than a disabled button.
    ASSERT_TRUE(Form->PingBtn->isEnabled());
    QTest::mouseClick(Form->PingBtn, Qt::LeftButton);
    QTest::keyClick(Form->AddressEdit, Qt::Key_Return);
    QTest::keyClicks(Form->AddressEdit, QStringLiteral("x"));
    // A click on File's title and Alt+F, its access key, must both fail to open the menu.
    QTest::mouseClick(Form->MainMenu, Qt::LeftButton, {}, fileMenuAt);
    QTest::keyClick(Form->AddressEdit, Qt::Key_F, Qt::AltModifier);
    // Lets queued events run, so a menu that was about to open would be visible by now.
    QTest::qWait(20);
    EXPECT_EQ(*clicks, 0);
    EXPECT_EQ(Form->AddressEdit->text(), QStringLiteral("198.51.100.7"));
    EXPECT_FALSE(Form->File1->isVisible());
    // close() returns false when the close event is refused, and the window stays shown.
    EXPECT_FALSE(Form->close());
    EXPECT_TRUE(Form->isVisible());

    // EndBusy re-enables the button from the non-empty text and pops the override cursor, leaving
    // none.
    Form->EndBusy();
    EXPECT_FALSE(Form->IsBusy());
    EXPECT_TRUE(Form->PingBtn->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    QTest::mouseClick(Form->PingBtn, Qt::LeftButton);
    EXPECT_EQ(*clicks, 1);
    QTest::mouseClick(Form->MainMenu, Qt::LeftButton, {}, fileMenuAt);
    // The menu opens asynchronously, so this waits up to 2000 ms, then closes the menu so it does
    // not outlive the test.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Form->File1->isVisible(); }, 2000));
    Form->File1->close();
}

TEST_F(MainFormTest, EscapedErrorIsReportedAndLeavesTheWindowUsable) {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool busyBehindTheBox = true;
    // A zero-delay timer fires inside the message box's own event loop. Only there can it find the
    // box as the active modal widget and accept it; without it, RunHandler would block.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        // False here means the busy state ended before the box appeared, so the window behind the
        // box is already usable.
        busyBehindTheBox = Form->IsBusy();
        box->accept();
    });
    // RunHandler runs the lambda and catches its Exception. The lambda leaves the window busy and
    // read-only, as a failing command would.
    Form->RunHandler([&] {
        Form->BeginBusy();
        Form->SetAddressReadOnly(true);
        throw Exception("Stream write error");
    });
    EXPECT_EQ(title, QStringLiteral("Sondrel"));
    // The message gains a final full stop: "Stream write error" is shown as "Stream write error.".
    EXPECT_EQ(text, QStringLiteral("Stream write error."));
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_FALSE(busyBehindTheBox);
    EXPECT_FALSE(Form->IsBusy());
    // The read-only state set inside the handler is undone once the error is reported.
    EXPECT_FALSE(Form->AddressEdit->isReadOnly());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(MainFormTest, LinesAndStatusTextGoWhereTheCommandsPutThem) {
    // An empty line is kept as its own empty entry in the memo.
    Form->AppendLine("");
    Form->AppendLine("Pinging 198.51.100.7 with 32 bytes of data:");
    // The lone byte 0xE9 is not valid UTF-8, so the line is read as Latin-1 and shows é.
    Form->AppendLine("caf\xe9"); // not UTF-8: shown as Latin-1
    EXPECT_EQ(Form->ResultsMemo->Lines(),
              (QStringList{"", "Pinging 198.51.100.7 with 32 bytes of data:", u"caf\u00e9"_qs}));
    Form->SetStatusText(" Local IP address: ");
    EXPECT_EQ(Form->StatusText(), QStringLiteral(" Local IP address: "));
}

// A Ping command, here one refused before any echo goes out, leaves the window's own client
// with the host ping timeout; that client still reports to the window.
TEST_F(MainFormTest, PingLeavesTheWindowsClientWithTheHostPingTimeout) {
    // Records each modal box the command raises, so the refusal is counted without anyone closing
    // it.
    ModalWatcher modals;
    TIdIcmpClient* own = Form->ICMP.get();
    // Set to a value that no default uses, so the reset to 5000 is visible.
    own->ReceiveTimeout = 123;
    Form->SetAddressText("198.51.100.7...300");
    Form->PingBtnClick();
    // Waits for the command to finish; the ASSERT ends the test if it never does.
    ASSERT_TRUE(WaitForCommandEnd(*Form));
    ASSERT_EQ(modals.Boxes.size(), 1u) << "the range was refused";
    // The same client object is kept, and Icmp() returns that same object.
    EXPECT_EQ(Form->ICMP.get(), own);
    EXPECT_EQ(&Form->Icmp(), own);
    EXPECT_EQ(own->ReceiveTimeout, 5000);
    // The reply handler is still connected, so this client's replies still reach the window.
    EXPECT_TRUE(static_cast<bool>(own->OnReply));
}

// Checks set without their click handlers (code, an assistive tool) still reach the next
// command's options.
TEST_F(MainFormTest, CommandsReadTheMenuChecksAndPlayThroughThePlayer) {
    ModalWatcher modals;
    // setChecked changes a check without firing triggered, so only a command that reads the checks
    // itself picks them up.
    Form->UseSoundEffects->setChecked(true);
    Form->ShowReplyTimes1->setChecked(true);
    Form->ResolveHostNames1->setChecked(true);
    Form->FastScan1->setChecked(true);
    Form->SetAddressText("198.51.100.7...x");
    Form->PingBtnClick();
    ASSERT_TRUE(WaitForCommandEnd(*Form));
    ASSERT_EQ(modals.Boxes.size(), 1u) << "the range was refused";
    // The command copied all four checks into the run state before it refused the range.
    const PingOptions& ping = Form->RunState.ping;
    EXPECT_TRUE(ping.soundEffects);
    EXPECT_TRUE(ping.showReplyTimes);
    EXPECT_TRUE(ping.resolveNames);
    EXPECT_TRUE(ping.fastScan);
    Form->PlayPingSound(SoundMode::NoStop);
    // The sound request goes to the injected recording player, carrying its mode.
    EXPECT_EQ(Sound->Requests, std::vector<SoundMode>{SoundMode::NoStop});
}

} // namespace

// trigger() flips a checkable action and fires its handler, so each call toggles both the check
// and the run state's switch.
TEST_F(MainFormTest, ScanSwitchesFollowTheirMenuChecks) {
    Form->ResolveHostNames1->trigger();
    EXPECT_TRUE(Form->ResolveHostNames1->isChecked());
    EXPECT_TRUE(Form->RunState.ping.resolveNames);
    Form->ResolveHostNames1->trigger();
    EXPECT_FALSE(Form->RunState.ping.resolveNames);
    Form->ShowReplyTimes1->trigger();
    EXPECT_TRUE(Form->RunState.ping.showReplyTimes);

    // The fast scan starts off at every start, whatever the run before chose.
    EXPECT_FALSE(Form->FastScan1->isChecked());
    EXPECT_FALSE(Form->RunState.ping.fastScan);
    // The scan pace starts at its default value.
    EXPECT_EQ(Form->RunState.ping.fastScanPaceMs, kDefaultFastScanPaceMs);
    Form->FastScan1->trigger();
    EXPECT_TRUE(Form->RunState.ping.fastScan);
    // A second form, built after the first is gone, starts with the fast scan off even though the
    // first had it on.
    Form.reset();
    TsdMainForm::Services services;
    services.AddressSource = std::make_shared<FakeAddressSource>(FakeAddressSource::Offline());
    Form = std::make_unique<TsdMainForm>(std::move(services));
    EXPECT_FALSE(Form->FastScan1->isChecked());
    EXPECT_FALSE(Form->RunState.ping.fastScan);
    Form->FastScan1->trigger();
    // Two triggers turn it on and then off again.
    Form->FastScan1->trigger();
    EXPECT_FALSE(Form->RunState.ping.fastScan);
}

// However a command is invoked (a menu item triggered by an automation or assistive tool,
// the button clicked through its accessible action, Enter), nothing starts while busy.
TEST_F(MainFormTest, EveryCommandIsRefusedWhileBusy) {
    ShowAndSettle();
    // Empties the record of input-query prompts, so any query asked below shows up in Asked().
    InputQueryAnswers::Clear();
    Form->SetAddressText("198.51.100.7");
    // The window goes busy only after the text is set, so the button stays enabled and the gate is
    // what refuses.
    Form->BeginBusy();

    std::vector<QAction*> items;
    // Recursive walk that descends into submenus without collecting the submenu actions
    // themselves, and skips separators.
    std::function<void(QMenu*)> collect = [&](QMenu* menu) {
        for (QAction* action : menu->actions()) {
            if (action->menu())
                collect(action->menu());
            else if (!action->isSeparator())
                items.push_back(action);
        }
    };
    for (QAction* top : Form->MainMenu->actions())
        if (top->menu())
            collect(top->menu());
    // A floor rather than an exact count, so a menu that failed to build stops the test instead of
    // passing with nothing triggered.
    ASSERT_GE(items.size(), 17u); // every item of the menu, submenus included

    // Snapshot of the checks: trigger would flip a checkable item, and a refused command must
    // leave each one as it was.
    std::vector<bool> checks;
    for (QAction* action : items)
        checks.push_back(action->isChecked());
    int boxes = 0;
    QTimer watcher;
    // Runs every 5 ms, closing and counting any modal window, so a command that slipped through
    // cannot hang the test.
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            ++boxes;
            modal->close();
        }
    });
    watcher.start(5);

    for (QAction* action : items)
        action->trigger();
    // Three more routes in: click() skips mouse handling, doAction presses through the
    // accessibility layer, and emitting returnPressed skips the key event.
    Form->PingBtn->click();
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(Form->PingBtn);
    ASSERT_NE(button, nullptr);
    ASSERT_NE(button->actionInterface(), nullptr);
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    emit Form->AddressEdit->returnPressed();
    // Gives the watcher and any queued events time to run before the checks.
    QTest::qWait(30);

    // Nothing ran: no output lines, no input queries, no boxes, no desktop requests, and the
    // window is still busy and shown.
    EXPECT_TRUE(Form->ResultsMemo->Lines().isEmpty());
    EXPECT_TRUE(InputQueryAnswers::Asked().empty());
    EXPECT_EQ(boxes, 0);
    EXPECT_TRUE(Opener->Requests.empty());
    EXPECT_TRUE(Form->IsBusy());
    EXPECT_TRUE(Form->isVisible());
    // Each check matches its snapshot; a failure names the item by its object name.
    for (size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(items[i]->isChecked(), checks[i]) << items[i]->objectName().toStdString();
    // The menu bar is drawn inside the window, not handed to a platform-wide menu.
    EXPECT_FALSE(Form->MainMenu->isNativeMenuBar());
    Form->EndBusy();
}

TEST_F(MainFormTest, AssistiveToolsReadTheStatusBarsText) {
    // The status text lives in a QLabel named StatusText inside the status bar.
    QWidget* label = Form->StatusBar->findChild<QLabel*>(QStringLiteral("StatusText"));
    ASSERT_NE(label, nullptr);
    QAccessibleInterface* status = QAccessible::queryAccessibleInterface(label);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text(QAccessible::Name), QStringLiteral(" Status: Offline"));
    // The same interface reads the new text, so a screen reader hears the change without querying
    // again.
    Form->SetStatusText(" Pinging 198.51.100.7");
    EXPECT_EQ(status->text(QAccessible::Name), QStringLiteral(" Pinging 198.51.100.7"));
}
