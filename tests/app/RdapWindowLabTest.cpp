// Tools > RDAP Lookup in the main window against the lab's HTTPS services: a domain shows the
// registry's and the registrar's blocks, an address and an AS number their networks, a 404 and
// a TLS failure one line each, and the window stays usable.
#include <QAction>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "FakeAddressSource.h"
#include "InputQuery.h"
#include "LineMemo.h"
#include "QtTestWait.h"
#include "RdapLab.h"
#include "RecordingDesktopOpener.h"
#include "RecordingSoundPlayer.h"
#include "sdMainForm.h"

namespace {

class RdapWindowLab : public testing::Test {
protected:
    void SetUp() override {
        SONDREL_REQUIRE_LAB();
        services_ = std::make_unique<rdaplab::Services>();
        services_->SetRoutes(rdaplab::LabRoutes());
        // The window takes its RDAP settings from the environment, as a user's would.
        setenv("SONDREL_RDAP_BOOTSTRAP", rdaplab::kBootstrap, 1);
        setenv("SONDREL_RDAP_CA_FILE", services_->CaFile().c_str(), 1);
        setenv("XDG_CACHE_HOME", cache_.Path().c_str(), 1);
        InputQueryAnswers::Clear();
        TsdMainForm::Services services;
        services.AddressSource = std::make_shared<FakeAddressSource>(FakeAddressSource::Offline());
        services.Sound = std::make_unique<RecordingSoundPlayer>();
        services.Opener = std::make_unique<RecordingDesktopOpener>();
        form_ = std::make_unique<TsdMainForm>(std::move(services));
    }
    void TearDown() override {
        form_.reset();
        InputQueryAnswers::Clear();
        unsetenv("SONDREL_RDAP_BOOTSTRAP");
        unsetenv("SONDREL_RDAP_CA_FILE");
    }

    // The pane's lines added by one lookup of `typed`.
    QStringList Lookup(const QString& typed) {
        const int before = int(form_->ResultsMemo->Lines().size());
        InputQueryAnswers::Push(typed);
        form_->RdapLookup1->trigger();
        EXPECT_TRUE(WaitForCommandEnd(*form_));
        EXPECT_FALSE(form_->IsBusy());
        return form_->ResultsMemo->Lines().mid(before);
    }

    rdaplab::TempFolder cache_;
    std::unique_ptr<rdaplab::Services> services_;
    std::unique_ptr<TsdMainForm> form_;
};

TEST_F(RdapWindowLab, LookupsShowBlocksAndFailuresAsLines) {
    const QStringList domain = Lookup(QStringLiteral("Example.LAB"));
    ASSERT_EQ(InputQueryAnswers::Asked().size(), 1u);
    EXPECT_EQ(InputQueryAnswers::Asked()[0].Caption, "Sondrel RDAP Query");
    EXPECT_EQ(InputQueryAnswers::Asked()[0].Value, "example.com");
    for (const char* line :
         {"RDAP results for example.lab from https://registry.rdap.lab/domain/example.lab",
          "RDAP results for example.lab from https://registrar.rdap.lab/domain/example.lab",
          "Registrar: Lab Registrar", "Registered: 1995-08-14T04:00:00Z",
          "Expires: 2027-08-13T04:00:00Z", "Status: active", "Name Server: ns1.example.lab",
          "Abuse Contact Email: abuse@lab"})
        EXPECT_TRUE(domain.contains(QString::fromUtf8(line))) << line;
    // The caret is on the first line of the last block (the empty line above its header), as
    // after WHOIS.
    const QStringList all = form_->ResultsMemo->Lines();
    const int caret = form_->ResultsMemo->CaretLine();
    ASSERT_LT(caret + 1, all.size());
    EXPECT_EQ(all[caret], "");
    EXPECT_EQ(all[caret + 1],
              "RDAP results for example.lab from https://registrar.rdap.lab/domain/example.lab");

    EXPECT_TRUE(Lookup(QStringLiteral("198.51.100.7")).contains("Name: LAB-V4"));
    EXPECT_TRUE(Lookup(QStringLiteral("AS64500")).contains("AS Number: AS64500"));
    // The last query is proposed next time.
    EXPECT_EQ(InputQueryAnswers::Asked().back().Value, "198.51.100.7");

    EXPECT_EQ(Lookup(QStringLiteral("gone.lab")),
              QStringList{"gone.lab was not found at registry.rdap.lab."});
    const QStringList tls = Lookup(QStringLiteral("x.untrusted"));
    ASSERT_EQ(tls.size(), 1);
    EXPECT_TRUE(
        tls[0].startsWith("The TLS certificate of untrusted.rdap.lab could not be verified"))
        << tls[0].toStdString();
    // Still usable: the Ping button and the menu answer as before.
    EXPECT_TRUE(form_->RdapLookup1->isEnabled());
    EXPECT_TRUE(Lookup(QStringLiteral("as64500")).contains("Name: LAB-AS"));
}

// Esc in the input box while a server is slow: the window dispatched the key during the
// lookup's wait, and the lookup stopped with one line.
TEST_F(RdapWindowLab, EscStopsASlowLookup) {
    form_->show();
    QTimer::singleShot(500, [this] { QTest::keyClick(form_->AddressEdit, Qt::Key_Escape); });
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(Lookup(QStringLiteral("slow.lab")), QStringList{"The RDAP lookup was stopped."});
    EXPECT_LT(elapsed.elapsed(), 15000);
}

} // namespace
