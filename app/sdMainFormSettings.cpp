// What the main window remembers between runs: its size, the trace's probe and the AS option.
// The sound switch keeps its own marker file; the fast scan and every other option start
// from their defaults at each run.
#include "sdMainForm.h"

#include <QSettings>

#include "TimeoutOptions.h"
#include "WindowSettings.h"

namespace {

const QString kSizeKey = QStringLiteral("MainWindow/size");
const QString kProbeKey = QStringLiteral("Trace/probe");
const QString kAsnKey = QStringLiteral("Trace/asLookups");

} // namespace

void TsdMainForm::RestoreChoices() {
    if (!settings_)
        return;
    // A probe text that does not read (edited by hand, from a later version) leaves ICMP.
    const std::string probe = settings_->value(kProbeKey).toString().toStdString();
    TraceOptions trace = RunState.trace;
    if (!probe.empty() && ReadTraceProbe(probe, trace))
        RunState.trace = trace;
    AsnLookups1->setChecked(settings_->value(kAsnKey, false).toBool());
}

void TsdMainForm::SaveChoices() {
    if (!settings_)
        return;
    settings_->setValue(kProbeKey, QString::fromStdString(TraceProbeText(RunState.trace)));
    settings_->setValue(kAsnKey, AsnLookups1->isChecked());
    settings_->sync();
}

void TsdMainForm::RestoreSize() {
    RestoreWindowSize(settings_.get(), *this, kSizeKey);
}

void TsdMainForm::SaveSize() {
    SaveWindowSize(settings_.get(), *this, kSizeKey);
}
