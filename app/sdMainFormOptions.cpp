// The timeout dialogs of the Options menu; the commands themselves need no window.
#include "sdMainForm.h"

#include "TimeoutOptions.h"

void TsdMainForm::HostPingTimeout1Click() {
    ::HostPingTimeout1Click(*this, RunState);
}

void TsdMainForm::RangePingTimeout1Click() {
    ::RangePingTimeout1Click(*this, RunState);
}

void TsdMainForm::TraceProbe1Click() {
    ::TraceProbe1Click(*this, RunState);
}
