// The fast scan from the window's menu in the lab: Options > IP Scanning... > Fast scan, then
// a whole range typed and Ping clicked, against the scripted peer.
#include <QAction>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "Lab.h"
#include "LabPeer.h"
#include "LineMemo.h"
#include "QtTestWait.h"
#include "RecordingSoundPlayer.h"
#include "sdMainForm.h"

namespace {

TEST(FastScanWindowLab, MenuSwitchListsAWholeRangeAtThePace) {
    SONDREL_REQUIRE_LAB();
    LabPeer peer;
    for (int octet = 20; octet < 250; octet += 23)
        peer.Echo("198.51.100." + std::to_string(octet));
    TsdMainForm::Services services;
    services.Sound = std::make_unique<RecordingSoundPlayer>();
    auto form = std::make_unique<TsdMainForm>(std::move(services));
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));

    ASSERT_FALSE(form->FastScan1->isChecked());
    form->FastScan1->trigger();
    ASSERT_TRUE(form->FastScan1->isChecked());
    form->AddressEdit->setText(QStringLiteral("198.51.100.1...."));
    QElapsedTimer timer;
    timer.start();
    QTest::mouseClick(form->PingBtn, Qt::LeftButton);
    ASSERT_TRUE(WaitForCommandEnd(*form));
    const qint64 ms = timer.elapsed();

    QStringList expected{"", "Pinging IP address block range 198.51.100.1 to 198.51.100.254", ""};
    for (int octet = 20; octet < 250; octet += 23)
        expected << QStringLiteral("198.51.100.%1").arg(octet).leftJustified(15);
    expected << ""
             << "Received 10 Replies.";
    EXPECT_EQ(form->ResultsMemo->Lines(), expected);
    EXPECT_EQ(peer.EchoRequests().size(), 254u);
    // Requests overlap: the second one left before the first one's timeout could run out.
    const auto requests = peer.EchoRequests();
    EXPECT_LT(requests[1].received - requests[0].received, std::chrono::milliseconds(150));
    EXPECT_FALSE(form->IsBusy());
    std::printf("whole range listed in %lld ms\n", static_cast<long long>(ms));
    if (const char* shot = std::getenv("SONDREL_SCREENSHOT"))
        form->grab().save(QString::fromLocal8Bit(shot));

    // Unchecked again, the plain scan runs: one address at a time.
    form->FastScan1->trigger();
    EXPECT_FALSE(form->RunState.ping.fastScan);
    peer.ClearReceived();
    form->AddressEdit->setText(QStringLiteral("198.51.100.10...11"));
    QTest::mouseClick(form->PingBtn, Qt::LeftButton);
    ASSERT_TRUE(WaitForCommandEnd(*form));
    const auto plain = peer.EchoRequests();
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_GE(plain[1].received - plain[0].received, std::chrono::milliseconds(250));
}

} // namespace
