// Tools > WHOIS and Tools > WHOIS (WEB) in the main window, against the fake WHOIS server in
// the lab: the menu items run the commands, the pane shows the block with the caret on its
// first line, bytes that are not UTF-8 show as Latin-1, and a failure leaves the window usable.
#include <QAction>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "FakeAddressSource.h"
#include "InputQuery.h"
#include "LineMemo.h"
#include "QtTestWait.h"
#include "RecordingDesktopOpener.h"
#include "RecordingSoundPlayer.h"
#include "WhoisLab.h"
#include "WhoisSettings.h"
#include "sdMainForm.h"

namespace {

class WhoisWindowLab : public testing::Test {
protected:
    void SetUp() override {
        SONDREL_REQUIRE_LAB();
        network_ = std::make_unique<whoislab::Network>();
        server_ = std::make_unique<LabWhoisServer>(whoislab::kServer);
        InputQueryAnswers::Clear();
        TsdMainForm::Services services;
        services.AddressSource = std::make_shared<FakeAddressSource>(FakeAddressSource::Offline());
        services.Sound = std::make_unique<RecordingSoundPlayer>();
        auto opener = std::make_unique<RecordingDesktopOpener>();
        opener_ = opener.get();
        services.Opener = std::move(opener);
        form_ = std::make_unique<TsdMainForm>(std::move(services));
    }
    void TearDown() override {
        form_.reset();
        InputQueryAnswers::Clear();
    }

    QStringList Lines() const { return form_->ResultsMemo->Lines(); }

    std::unique_ptr<whoislab::Network> network_;
    std::unique_ptr<LabWhoisServer> server_;
    std::unique_ptr<TsdMainForm> form_;
    RecordingDesktopOpener* opener_ = nullptr;
};

TEST_F(WhoisWindowLab, MenuItemsRunTheQueries) {
    form_->AppendLine("earlier");
    form_->AppendLine("lines");
    server_->Script(
        {"\r\nDomain Name: EXAMPLE.COM\r\nRegistrant: M\xfcller\r\nName: caf\xc3\xa9\r\n"});
    InputQueryAnswers::Push(QStringLiteral("Example.COM"));
    form_->WhoIs1->trigger();
    ASSERT_TRUE(WaitForCommandEnd(*form_));
    EXPECT_EQ(Lines(),
              (QStringList{"earlier", "lines", "",
                           "WHOIS results for example.com from whois.verisign-grs.com", "",
                           "Domain Name: EXAMPLE.COM", QString::fromUtf8("Registrant: Müller"),
                           QString::fromUtf8("Name: café"), ""}));
    EXPECT_EQ(form_->ResultsMemo->CaretLine(), 2);
    EXPECT_EQ(form_->ResultsMemo->textCursor().positionInBlock(), 0);
    EXPECT_FALSE(form_->IsBusy());
    ASSERT_EQ(InputQueryAnswers::Asked().size(), 1u);
    EXPECT_EQ(InputQueryAnswers::Asked()[0].Caption, "Sondrel WHOIS Query");
    EXPECT_EQ(InputQueryAnswers::Asked()[0].Value, "example.com");

    // A refused connection: the two-line socket error, and the window is usable again.
    InputQueryAnswers::Push(QStringLiteral("example.de"));
    form_->WhoIs1->trigger();
    ASSERT_TRUE(WaitForCommandEnd(*form_));
    const QStringList afterFailure = Lines();
    ASSERT_GE(afterFailure.size(), 2);
    EXPECT_EQ(afterFailure.mid(afterFailure.size() - 2),
              (QStringList{"Socket Error # 10061", "Connection refused."}));
    EXPECT_FALSE(form_->IsBusy());

    InputQueryAnswers::Push(QStringLiteral(" Example.COM; $(id)"));
    form_->WHOISWEB->trigger();
    ASSERT_EQ(opener_->Requests.size(), 1u);
    EXPECT_EQ(opener_->Requests[0].first, "OpenUrl");
    EXPECT_EQ(opener_->Requests[0].second,
              "http://www.internic.net/whois.html?zone= Example.COM; $(id)");
    EXPECT_EQ(InputQueryAnswers::Asked().back().Caption, "Sondrel WHOIS WEB Query");
    EXPECT_EQ(InputQueryAnswers::Asked().back().Value, "example.de");
}

// The process's resident memory now and at its peak since the peak was last reset, in KiB.
struct Memory {
    long rss = 0, peak = 0;
};

Memory ReadMemory() {
    Memory m;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            m.rss = std::stol(line.substr(6));
        else if (line.rfind("VmHWM:", 0) == 0)
            m.peak = std::stol(line.substr(6));
    }
    return m;
}

void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Large answers of every shape a server can choose: the window holds each in at most about
// three times its size, showing what fits and saying what it cut.
TEST_F(WhoisWindowLab, AnAnswerOfAnyShapeCostsAtMostThreeTimesItsSize) {
    const size_t size = WhoisMaxAnswerBytes - 16;
    // Lines just as long as the window shows them whole, and twice as long.
    std::string longLines, longerLines;
    while (longLines.size() + WhoisWindowMaxLineBytes + 2 <= size)
        longLines += std::string(WhoisWindowMaxLineBytes, 'y') + "\r\n";
    while (longerLines.size() + 2 * WhoisWindowMaxLineBytes + 2 <= size)
        longerLines += std::string(2 * WhoisWindowMaxLineBytes, 'z') + "\r\n";
    const struct {
        const char* shape;
        std::string answer;
        QStringList notes; // the lines after the answer's
    } cases[] = {
        {"line ends",
         "a" + std::string(size - 1, '\n'),
         {"Only the first 1048576 of the answer's " + QString::number(size - 1) +
          " lines are shown."}},
        {"one endless line",
         std::string(size, 'x'),
         {"Lines longer than 262144 bytes are cut there."}},
        {"long lines", longLines, {}},
        {"longer lines", longerLines, {"Lines longer than 262144 bytes are cut there."}},
        {"NUL bytes", "a\n" + std::string(size - 2, '\0'), {}},
    };
    for (const auto& c : cases) {
        form_->Clear1->trigger();
        server_->Script({c.answer});
        ResetPeak();
        const Memory before = ReadMemory();
        InputQueryAnswers::Push(QStringLiteral("example.com"));
        form_->WhoIs1->trigger();
        ASSERT_TRUE(WaitForCommandEnd(*form_));
        const Memory after = ReadMemory();
        std::printf("%s: peak %.1f MiB above the start, %.1f MiB held after, for %.1f MiB\n",
                    c.shape, double(after.peak - before.rss) / 1024,
                    double(after.rss - before.rss) / 1024, double(c.answer.size()) / 1048576);
        EXPECT_LE(size_t(after.peak - before.rss) * 1024, 3 * c.answer.size() + 32 * 1048576)
            << c.shape;
        const QStringList lines = Lines();
        ASSERT_GE(lines.size(), c.notes.size() + 1) << c.shape;
        EXPECT_EQ(lines.mid(lines.size() - c.notes.size() - 1, c.notes.size()), c.notes) << c.shape;
        EXPECT_LE(size_t(lines.value(3).size()), WhoisWindowMaxLineBytes) << c.shape;
    }
}

} // namespace
