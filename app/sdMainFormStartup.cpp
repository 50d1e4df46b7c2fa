// Start-up of the main window: the run state, the local address, the start-up probe.
#include "sdMainForm.h"

#include <QLineEdit>

#include "LineMemo.h"
#include "MarkerFile.h"
#include "PumpMessages.h"
#include "Settings.h"
#include "StatusTexts.h"

#include <QAction>

void TsdMainForm::FormCreate() {
    RunState = WindowRunState{};
    RestoreChoices();
    ClearAbort();

    IPWatch.CheckNow();
    if (!IPWatch.Online()) {
        SetStatusText(kOfflineStatusText);
        return;
    }

    // One echo to a known host with a short timeout; whatever goes wrong is of no interest.
    ICMP->ReceiveTimeout = 100;
    try {
        ICMP->Host = StartupProbeHost;
        ICMP->Ping();
    } catch (...) {
    }
    // The client keeps its socket between pings; the window has no use for it after this one.
    ICMP->ReleaseSocket();
    ICMP->Host = AddressText();
    ICMP->ReceiveTimeout = RunState.ping.hostPingTimeout;

    UseSoundEffects->setChecked(!MarkerFilePresent(kSoundMarkerFile));
    SyncChecksIntoOptions();
    ResultsMemo->ClearLines();
    SetAddressText(IPWatch.LocalAddress());
    SetStatusText(LocalAddressStatusText(AddressText()));
}

void TsdMainForm::FormShow() {
    PumpMessagesFor(*this, 1000);
    if (splash_)
        splash_->close();
}

void TsdMainForm::IPWatchStatusChanged() {
    SetStatusText(IPWatch.Online() ? LocalAddressStatusText(IPWatch.LocalAddress())
                                   : kOfflineStatusText);
}
