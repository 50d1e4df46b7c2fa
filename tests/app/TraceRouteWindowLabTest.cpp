// Tools > Trace Route in the window, inside the lab: through three real routers (also through
// the helper, as a user without the raw-socket right), and a client failure that goes to the
// error report and leaves the window usable.
#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "FakeAddressSource.h"
#include "InputQuery.h"
#include "Lab.h"
#include "LabPeer.h"
#include "LabRouters.h"
#include "LineMemo.h"
#include "QtTestWait.h"
#include "RawSocketHelperClient.h"
#include "RecordingSoundPlayer.h"
#include "sdMainForm.h"

namespace {

// Raw sockets this process holds (the lab peer's, the window's own client's, and a trace
// client's while it lives): read off the kernel's raw socket tables and our descriptors.
size_t OwnRawSocketCount() {
    std::set<std::string> raw;
    for (const char* table : {"/proc/self/net/raw", "/proc/self/net/raw6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line); // the column names
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string field;
            for (int i = 0; i < 10 && fields >> field; ++i) {
            }
            raw.insert("socket:[" + field + "]"); // the tenth column is the inode
        }
    }
    size_t count = 0;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (raw.count(std::filesystem::read_symlink(fd.path(), error).string()) != 0 && !error)
            ++count;
    }
    return count;
}

class TraceRouteWindowLab : public testing::Test {
protected:
    void SetUp() override {
        SONDREL_REQUIRE_LAB();
        lab::WriteHosts("127.0.0.1\tlocalhost\n203.0.113.14\tend.lab\n");
        InputQueryAnswers::Clear();
        TsdMainForm::Services services;
        // Offline: no start-up probe goes out.
        services.AddressSource = std::make_shared<FakeAddressSource>(FakeAddressSource::Offline());
        services.Sound = std::make_unique<RecordingSoundPlayer>();
        Form = std::make_unique<TsdMainForm>(std::move(services));
        Form->AddressEdit->setText(QStringLiteral("typed before"));
    }
    void TearDown() override {
        Form.reset();
        InputQueryAnswers::Clear();
    }

    // Triggers Tools > Trace Route, noting the raw sockets the process held before.
    void Trace() {
        rawSocketsBefore_ = OwnRawSocketCount();
        Form->TraceRoute1->trigger();
        ASSERT_TRUE(WaitForCommandEnd(*Form));
    }

    // The trace's client is gone with its socket, on every way out of the command.
    void ExpectUsable() {
        EXPECT_FALSE(Form->IsBusy());
        EXPECT_FALSE(Form->AddressEdit->isReadOnly());
        EXPECT_TRUE(Form->PingBtn->isEnabled());
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(OwnRawSocketCount(), rawSocketsBefore_) << "the trace's client was freed";
        EXPECT_FALSE(Form->AbortRequested());
        EXPECT_EQ(Form->StatusText(), QStringLiteral("Trace complete."));
    }

    std::unique_ptr<TsdMainForm> Form;

private:
    size_t rawSocketsBefore_ = 0;
};

TEST_F(TraceRouteWindowLab, MenuItemTracesThroughThreeRouters) {
    LabRouters routers(3);
    InputQueryAnswers::Push(QStringLiteral("end.lab"));
    Trace();

    ASSERT_EQ(InputQueryAnswers::Asked().size(), 1u);
    EXPECT_EQ(InputQueryAnswers::Asked()[0].Caption, QStringLiteral("Sondrel Trace Route"));
    const QStringList lines = Form->ResultsMemo->Lines();
    ASSERT_EQ(lines.size(), 9) << lines.join('|').toStdString();
    EXPECT_EQ(lines[1], QStringLiteral("Tracing route to 203.0.113.14   end.lab"));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("  1\t")));
    EXPECT_TRUE(lines[6].endsWith(QStringLiteral("\t203.0.113.14\tend.lab")));
    EXPECT_EQ(lines[8], QStringLiteral("Trace complete."));
    EXPECT_EQ(Form->AddressEdit->cursorPosition(), 0) << "the caret goes to the start";
    ExpectUsable();
}

size_t OpenDescriptorCount(pid_t pid) {
    const std::filesystem::path fds("/proc/" + std::to_string(pid) + "/fd");
    return size_t(std::distance(std::filesystem::directory_iterator(fds), {}));
}

TEST_F(TraceRouteWindowLab, ThroughTheHelperTheSameAndItKeepsNoSocketAfterTheCommand) {
    RawSocketHelperClient::Instance().SetHelperPath(SONDREL_HELPER_PATH);
    lab::WithoutRawSocketRight noRight;
    LabRouters routers(3);
    InputQueryAnswers::Push(QStringLiteral("end.lab"));
    Trace();

    const QStringList lines = Form->ResultsMemo->Lines();
    ASSERT_EQ(lines.size(), 9) << lines.join('|').toStdString();
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("  1\t")));
    EXPECT_TRUE(lines[6].endsWith(QStringLiteral("\t203.0.113.14\tend.lab")));
    EXPECT_EQ(lines[8], QStringLiteral("Trace complete."));
    ExpectUsable();
    // The last hop's socket is closed once the command has ended, with no request after it:
    // standard descriptors, the channel and one lane are left.
    const pid_t helper = RawSocketHelperClient::Instance().HelperPid();
    ASSERT_GT(helper, 0) << "the trace went through the helper";
    size_t open = 0;
    for (int i = 0; i < 200 && (open = OpenDescriptorCount(helper)) != 5; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(open, 5u);
    RawSocketHelperClient::Instance().Stop();
}

TEST_F(TraceRouteWindowLab, ClientFailureGoesToTheErrorReport) {
    LabPeer peer;
    peer.Script("198.51.100.50", {LabPeerAction::Redirect("198.51.100.1", "198.51.100.2")});
    InputQueryAnswers::Push(QStringLiteral("198.51.100.50"));

    // The report is modal: read and close it when it comes.
    QString reported;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            reported = box->text();
            box->accept();
        }
    });
    closer.start(20);
    Trace();
    closer.stop();

    EXPECT_EQ(reported, QStringLiteral("Non-echo type response received."));
    ExpectUsable();
}

// Options > Trace Route Probe... set to TCP on two flows: a target that drops echo requests
// answers with its refusal, and each hop lists its address with the flows that saw it.
TEST_F(TraceRouteWindowLab, TcpOnTwoFlowsReachesATargetThatDropsEcho) {
    LabRoutersConfig config;
    config.routers = 3;
    config.endIgnoresEcho = true;
    LabRouters routers(config);
    InputQueryAnswers::Push(QStringLiteral("tcp 443 flows 2"));
    Form->TraceProbe1->trigger();
    InputQueryAnswers::Push(QStringLiteral("end.lab"));
    Trace();

    const QStringList lines = Form->ResultsMemo->Lines();
    const QString all = lines.join('|');
    const QRegularExpression twoFlows(QStringLiteral("\\tflows \\d+,\\d+$"));
    const QStringList hops = lines.filter(QRegularExpression(QStringLiteral("^  \\d+\\t")));
    ASSERT_EQ(hops.size(), 4) << all.toStdString();
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(hops[i].contains(
            QString::fromStdString("\t" + LabRouters::RouterAddress(i + 1) + "\t")))
            << hops[i].toStdString();
        EXPECT_TRUE(hops[i].contains(twoFlows)) << hops[i].toStdString();
    }
    EXPECT_TRUE(hops[3].startsWith(QStringLiteral("  4\t"))) << hops[3].toStdString();
    EXPECT_TRUE(hops[3].contains(QStringLiteral("\t203.0.113.14\tend.lab\tflows ")))
        << hops[3].toStdString();
    EXPECT_TRUE(hops[3].contains(twoFlows)) << hops[3].toStdString();
    EXPECT_EQ(lines.last(), QStringLiteral("Trace complete.")) << all.toStdString();
    ExpectUsable();
}

} // namespace
