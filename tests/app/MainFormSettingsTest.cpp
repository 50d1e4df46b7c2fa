// What the main window remembers between runs, in a settings file of the test's own: the
// trace's probe, the AS option and the window's size; the fast scan is not among them.
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include "FakeAddressSource.h"
#include "RecordingSoundPlayer.h"
#include "sdMainForm.h"

namespace {

std::unique_ptr<TsdMainForm> FormWith(const QString& file) {
    TsdMainForm::Services services;
    services.AddressSource = std::make_shared<FakeAddressSource>(FakeAddressSource::Offline());
    services.Sound = std::make_shared<RecordingSoundPlayer>();
    services.Settings = std::make_shared<QSettings>(file, QSettings::IniFormat);
    return std::make_unique<TsdMainForm>(std::move(services));
}

} // namespace

TEST(MainFormSettings, TheProbeTheAsOptionAndTheSizeLastFromOneRunToTheNext) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("sondrel.conf"));
    {
        auto form = FormWith(file);
        EXPECT_FALSE(form->AsnLookups1->isChecked());
        EXPECT_EQ(form->RunState.trace.kind, ProbeKind::IcmpEcho);
        form->RunState.trace.kind = ProbeKind::Udp;
        form->RunState.trace.port = 33500;
        form->RunState.trace.flows = 3;
        form->AsnLookups1->trigger();
        form->FastScan1->trigger();
        form->resize(520, 430);
    }
    {
        auto form = FormWith(file);
        EXPECT_TRUE(form->AsnLookups1->isChecked());
        EXPECT_EQ(form->RunState.trace.kind, ProbeKind::Udp);
        EXPECT_EQ(form->RunState.trace.port, 33500);
        EXPECT_EQ(form->RunState.trace.flows, 3);
        EXPECT_FALSE(form->FastScan1->isChecked()) << "the fast scan starts off at every run";
        EXPECT_EQ(form->size(), QSize(520, 430));
        form->AsnLookups1->trigger();
    }
    {
        // Unchecked last time; and a probe text that does not read leaves the trace on ICMP.
        QSettings(file, QSettings::IniFormat)
            .setValue(QStringLiteral("Trace/probe"), QStringLiteral("carrier pigeon"));
        auto form = FormWith(file);
        EXPECT_FALSE(form->AsnLookups1->isChecked());
        EXPECT_EQ(form->RunState.trace.kind, ProbeKind::IcmpEcho);
    }
}
