// Tools > WHOIS and Tools > WHOIS (WEB) in the main window, against the fake WHOIS server in
// the lab: the menu items run the commands, the pane shows the block with the caret on its
// first line, bytes that are not UTF-8 show as Latin-1, and a failure leaves the window usable.
#include <QAction>

#include <gtest/gtest.h>

#include <memory>

#include "FakeAddressSource.h"
#include "InputQuery.h"
#include "LineMemo.h"
#include "RecordingDesktopOpener.h"
#include "RecordingSoundPlayer.h"
#include "WhoisLab.h"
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

} // namespace
