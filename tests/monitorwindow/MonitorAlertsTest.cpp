// The window's alerts: at most one notification per host per period (the throttle alone, then
// the window fed changes without a network), and the Alerts dialog's rules reaching the window.
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AlertSettingsDialog.h"
#include "MonitorSink.h"
#include "MonitorWindow.h"
#include "NotificationThrottle.h"
#include "RecordingNotifier.h"

namespace {

HistoryEvent Change(const std::string& host, HostState from, HostState to) {
    return HistoryEvent{host, host, 0, from, to, ""};
}

TEST(NotificationThrottle, OnePerHostPerPeriodAndTheLatestStateAfter) {
    constexpr auto U = HostState::Up, D = HostState::Down, G = HostState::Degraded;
    NotificationThrottle throttle(1000);
    // Told at once: the first change of each host.
    EXPECT_TRUE(throttle.Offer(Change("a", U, D), 0));
    EXPECT_TRUE(throttle.Offer(Change("b", U, G), 100));
    // Within a's period: held, the latest kept.
    EXPECT_FALSE(throttle.Offer(Change("a", D, U), 200));
    EXPECT_FALSE(throttle.Offer(Change("a", U, G), 300));
    EXPECT_TRUE(throttle.Due(900).empty()) << "the period is not over";
    const auto due = throttle.Due(1000);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].host, "a");
    EXPECT_EQ(due[0].from, D) << "from what was told last";
    EXPECT_EQ(due[0].to, G);
    // Back where the last notification left it by the period's end: nothing to tell.
    EXPECT_FALSE(throttle.Offer(Change("b", G, U), 500));
    EXPECT_FALSE(throttle.Offer(Change("b", U, G), 600));
    EXPECT_TRUE(throttle.Due(1200).empty());
    // A change after the period is told at once again.
    EXPECT_TRUE(throttle.Offer(Change("b", G, D), 1300));
    // A period of 0 holds nothing.
    throttle.SetPeriodMs(0);
    EXPECT_TRUE(throttle.Offer(Change("a", G, D), 1300));
    EXPECT_TRUE(throttle.Offer(Change("a", D, U), 1300));
}

class MonitorAlerts : public testing::Test {
protected:
    std::unique_ptr<MonitorWindow> Open(int64_t notifyEveryMs) {
        MonitorWindow::Setup setup;
        setup.dbPath = dir_.filePath(QStringLiteral("monitor.db")).toStdString();
        setup.notifier = notifier_;
        setup.runMonitor = false;
        setup.notifyEveryMs = notifyEveryMs;
        return std::make_unique<MonitorWindow>(setup);
    }
    QTemporaryDir dir_;
    std::shared_ptr<RecordingNotifier> notifier_ = std::make_shared<RecordingNotifier>();
};

TEST_F(MonitorAlerts, AFlappingHostNotifiesOncePerPeriod) {
    auto window = Open(300);
    window->AddHosts(QStringLiteral("198.51.100.10"));
    const std::string host = "198.51.100.10";
    MonitorSink& feed = window->Feed();
    feed.StateChanged(Change(host, HostState::Unknown, HostState::Up)); // no news
    for (int i = 0; i < 5; ++i) {
        feed.StateChanged(Change(host, HostState::Up, HostState::Down));
        feed.StateChanged(Change(host, HostState::Down, HostState::Up));
    }
    feed.StateChanged(Change(host, HostState::Up, HostState::Degraded));
    ASSERT_EQ(notifier_->Shown.size(), 1u);
    EXPECT_EQ(notifier_->Shown[0].first, QStringLiteral("198.51.100.10 is Down"));
    // Once the period is over the latest state is told, from the one told before.
    QTest::qWait(350);
    window->RefreshViews();
    ASSERT_EQ(notifier_->Shown.size(), 2u);
    EXPECT_EQ(notifier_->Shown[1].first, QStringLiteral("198.51.100.10 is Degraded"));
    EXPECT_TRUE(notifier_->Shown[1].second.contains(QStringLiteral("from Down to Degraded")))
        << notifier_->Shown[1].second.toStdString();
}

TEST_F(MonitorAlerts, TheDialogsRulesReachTheWindow) {
    auto window = Open(60'000);
    QTimer::singleShot(0, [&] {
        auto* dialog = window->findChild<AlertSettingsDialog*>();
        ASSERT_NE(dialog, nullptr);
        dialog->DownAfterBox->setValue(7);
        dialog->DegradedLatencyBox->setValue(250);
        dialog->ClearLatencyBox->setValue(300); // above the threshold: held at it
        dialog->HoldBox->setValue(12.5);
        dialog->NotifyEveryBox->setValue(5);
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    window->AlertsButton->click();
    const AlertRules& rules = window->Rules();
    EXPECT_EQ(rules.downAfter, 7);
    EXPECT_DOUBLE_EQ(rules.degradedLatencyMs, 250);
    EXPECT_DOUBLE_EQ(rules.ClearLatencyMs(), 250);
    EXPECT_EQ(rules.holdMs, 12'500);
}

} // namespace
