#pragma once

#include <QAction>
#include <QMainWindow>
#include <QPointer>
#include <QSignalBlocker>

#include <memory>
#include <string>

#include "BusyGate.h"
#include "CommandThread.h"
#include "DesktopOpener.h"
#include "ErrorReport.h"
#include "IdIPWatch.h"
#include "IdIcmpClient.h"
#include "IdWhois.h"
#include "SaveDialog.h"
#include "SoundPlayer.h"
#include "WindowCommand.h"
#include "WindowControls.h"
#include "WindowRunState.h"

class LineMemo;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QSettings;
class QStatusBar;
class MonitorWindow;
struct Target;
class RouteWatchWindow;

// The main window: input box, Ping button, results pane and status bar under the main
// menu. Its handlers hand the commands their options and this window as their host.
class TsdMainForm : public QMainWindow, public WindowControls {
    Q_OBJECT
public:
    // What the window takes from outside; tests pass their own.
    struct Services {
        std::shared_ptr<const LocalAddressSource> AddressSource = SystemLocalAddressSource();
        // Empty: the system's audio output. Shared, so the splash window, the about box and
        // the replies play through one player and a new sound cuts off the one before.
        std::shared_ptr<SoundPlayer> Sound;
        std::unique_ptr<DesktopOpener> Opener; // empty: the running desktop
        QString ExecutableFile;                // empty: the running executable
        // Where the windows' choices are remembered between runs; empty: nowhere.
        std::shared_ptr<QSettings> Settings;
    };

    // Builds the window and runs FormCreate, as creating the main window does.
    TsdMainForm();
    explicit TsdMainForm(Services services);
    ~TsdMainForm() override;

    // Controls.
    QFrame* Bevel1 = nullptr;
    QLineEdit* AddressEdit = nullptr;
    QPushButton* PingBtn = nullptr;
    LineMemo* ResultsMemo = nullptr;
    QStatusBar* StatusBar = nullptr;

    // Main menu.
    QMenuBar* MainMenu = nullptr;
    QMenu* File1 = nullptr;
    QAction* Saveas1 = nullptr;
    QAction* N1 = nullptr;
    QAction* Exit1 = nullptr;
    QMenu* Results1 = nullptr;
    QAction* Clear1 = nullptr;
    QAction* CopytoClipboard1 = nullptr;
    QMenu* Tools1 = nullptr;
    QAction* Ping1 = nullptr;
    QAction* TraceRoute1 = nullptr;
    QAction* WatchRoute1 = nullptr;
    QAction* MonitorHosts1 = nullptr;
    QAction* WhoIs1 = nullptr;
    QAction* WHOISWEB = nullptr;
    QAction* RdapLookup1 = nullptr;
    QAction* N4 = nullptr;
    QAction* Respawn1 = nullptr;
    QAction* WebBrowser1 = nullptr;
    QMenu* Options1 = nullptr;
    QAction* HostPingTimeout1 = nullptr;
    QAction* TraceProbe1 = nullptr;
    QMenu* IPScanning1 = nullptr;
    QAction* ShowReplyTimes1 = nullptr;
    QAction* ResolveHostNames1 = nullptr;
    QAction* N5 = nullptr;
    QAction* RangePingTimeout1 = nullptr;
    QAction* FastScan1 = nullptr;
    QAction* AsnLookups1 = nullptr; // each hop's network in Trace Route and Watch Route
    QAction* AsnZones1 = nullptr;
    QAction* N3 = nullptr;
    QAction* UseSoundEffects = nullptr;
    QMenu* Help1 = nullptr;
    QAction* VisitSondrelWebsite = nullptr;
    QAction* N2 = nullptr;
    QAction* About1 = nullptr;

    // Components without a window. ICMP is the start-up probe's client; each command has
    // clients of its own.
    std::unique_ptr<TIdIcmpClient> ICMP;
    TIdIPWatch IPWatch;
    TSaveDialog SaveDialog;
    TIdWhois sdWhois;

    // The options the commands get and what they leave for the next one.
    WindowRunState RunState;

    // Handlers.
    void FormCreate();
    void FormShow();
    void AddressEditChange();
    // Key is the typed character; the handler may swallow it by making it 0.
    void AddressEditKeyPress(QObject* Sender, char16_t& Key);
    void StatusBarResize();
    void IPWatchStatusChanged();
    void PingBtnClick();
    void TraceRoute1Click();
    // Tools > Watch Route...: asks for a host and opens a window watching the route to it;
    // the window runs on while this one goes on with other commands.
    void WatchRoute1Click();
    // The Watch Route windows open now.
    QList<RouteWatchWindow*> WatchWindows() const;
    // Tools > Monitor Hosts...: opens the monitor window, or raises it when it is open (one at
    // a time: the hosts and their history are one list).
    void MonitorHosts1Click();
    // The monitor window while it is open, else null.
    MonitorWindow* MonitorHostsWindow() const;
    void Saveas1Click();
    void Exit1Click();
    void Clear1Click();
    void CopytoClipboard1Click();
    void Respawn1Click();
    void WebBrowser1Click();
    void HostPingTimeout1Click();
    void TraceProbe1Click();
    void RangePingTimeout1Click();
    void ResolveHostNames1Click();
    void ShowReplyTimes1Click();
    void FastScan1Click();
    void AsnLookups1Click();
    void AsnZones1Click();
    void UseSoundEffectsClick();
    void VisitSondrelWebsiteClick();
    void About1Click();
    void WhoIs1Click();
    void WHOISWEBClick();
    void RdapLookup1Click();
    void ICMPReply(TComponent* ASender, const TReplyStatus& AReplyStatus);

    // Runs a handler entered from Qt: an escaping exception ends a busy state it left
    // behind and goes to the default error report.
    template <class Handler> void RunHandler(Handler&& handler);
    // Runs a command handler: refused while another command runs (whatever invoked it: a
    // click, a key, QAction::trigger, an assistive tool), otherwise as RunHandler.
    template <class Handler> void RunCommand(Handler&& handler);
    // Wires a menu item to a command handler through RunCommand. A checkable item refused
    // while busy keeps the check it had.
    template <class Handler> void ConnectCommand(QAction* action, Handler handler);

    bool IsBusy() const { return gate_.IsClosed(); }
    // From a command's start until its last line is shown and the window has finished it
    // (busy state ended, status text set).
    bool CommandRunning() const { return commands_->Running(); }
    QString StatusText() const;
    // The splash window that FormShow closes, when there is one.
    void SetSplashForm(QWidget* splash) { splash_ = splash; }

    // WindowControls.
    void AppendLine(const std::string& line) override;
    void AppendBlockCaretAtFirst(LineBlock& lines) override;
    void SetStatusText(const std::string& text) override;
    std::string AddressText() const override;
    void SetAddressText(const std::string& text) override;
    void FocusAddressAtEnd() override;
    void FocusAddressAtStart() override;
    void SetAddressReadOnly(bool readOnly) override;
    void SetPingEnabled(bool enabled) override;
    void BeginBusy() override;
    void EndBusy() override;
    void ProcessMessages() override;
    void WaitForEvents(int32_t milliseconds) override;
    // Esc: also the running command's stop request.
    void RequestAbort() override;
    void ShowErrorBox(const std::string& caption, const std::string& message) override;
    bool InputQuery(const std::string& caption, const std::string& prompt,
                    std::string& value) override;
    void OpenWebPage(const std::string& url) override;
    DesktopOpener& Opener() { return *opener_; }
    void PlayPingSound(SoundMode mode) override;
    std::string LocalAddress() const override;
    TIdIcmpClient& Icmp() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildControls();
    void BuildMenu();
    void PlaceControls();
    void CentreOnDesktop();
    void RecoverFromEscapedError();
    void SyncChecksIntoOptions();
    // The remembered choices (sdMainFormSettings.cpp).
    void RestoreChoices();
    void SaveChoices();
    void RestoreSize();
    void SaveSize();
    std::unique_ptr<TIdIcmpClient> NewIcmpClient();
    // Runs a prepared command's network work on the command thread; its finish, and the
    // report of what escaped it, come back here through RunHandler.
    void StartCommand(PreparedCommand command);
    // Watch Route's second half: the window for `target` (an address; empty: unknown host).
    void OpenWatchWindow(const std::string& typed, const Target& host);

    QWidget* client_ = nullptr;
    QLabel* status_text_ = nullptr;
    BusyGate gate_;
    std::shared_ptr<SoundPlayer> sound_;
    std::unique_ptr<DesktopOpener> opener_;
    QString executable_file_;
    std::shared_ptr<QSettings> settings_;
    QPointer<QWidget> splash_;
    int handler_depth_ = 0;
    std::unique_ptr<CommandThread> commands_;
};

// The one main window, while it exists.
extern TsdMainForm* sdMainForm;

template <class Handler> void TsdMainForm::RunCommand(Handler&& handler) {
    if (IsBusy())
        return;
    RunHandler(std::forward<Handler>(handler));
}

template <class Handler> void TsdMainForm::ConnectCommand(QAction* action, Handler handler) {
    QObject::connect(action, &QAction::triggered, this, [this, action, handler](bool checked) {
        if (IsBusy()) {
            // Qt has flipped the check before telling us; a refused click changes nothing.
            if (action->isCheckable()) {
                const QSignalBlocker block(action);
                action->setChecked(!checked);
            }
            return;
        }
        RunHandler(handler);
    });
}

template <class Handler> void TsdMainForm::RunHandler(Handler&& handler) {
    ++handler_depth_;
    std::string message;
    bool failed = false;
    try {
        handler();
    } catch (const std::exception& e) {
        failed = true;
        message = e.what();
    } catch (...) {
        failed = true;
        message = "Unknown exception";
    }
    --handler_depth_;
    if (!failed)
        return;
    if (handler_depth_ == 0)
        RecoverFromEscapedError();
    ShowDefaultErrorReport(message);
}
