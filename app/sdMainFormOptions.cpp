// The timeout dialogs of the Options menu; the commands themselves need no window.
#include "sdMainForm.h"

#include "NetworkOptions.h"
#include "TimeoutOptions.h"

void TsdMainForm::HostPingTimeout1Click() {
    ::HostPingTimeout1Click(*this, RunState);
}

void TsdMainForm::RangePingTimeout1Click() {
    ::RangePingTimeout1Click(*this, RunState);
}

// Checked, a trace's lines and a new Watch Route window show each hop's network.
void TsdMainForm::AsnLookups1Click() {
    SyncChecksIntoOptions();
    SaveChoices();
}

void TsdMainForm::AsnZones1Click() {
    ::AsnZones1Click(*this, RunState);
}

void TsdMainForm::TraceProbe1Click() {
    ::TraceProbe1Click(*this, RunState);
    SaveChoices();
}
