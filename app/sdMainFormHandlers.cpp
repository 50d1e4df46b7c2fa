// The window's own small handlers and the operations the commands use.
#include "sdMainForm.h"

#include <cstdint>
#include <cstring>

#include <QAction>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include "CommandHandlers.h"
#include "HostPingStatistics.h"
#include "InputQuery.h"
#include "LineMemo.h"
#include "MarkerFile.h"
#include "ReplyLines.h"
#include "TextBytes.h"

void TsdMainForm::AddressEditChange() {
    PingBtn->setEnabled(!AddressEdit->text().isEmpty());
    Ping1->setEnabled(PingBtn->isEnabled());
}

void TsdMainForm::AddressEditKeyPress(QObject*, char16_t& Key) {
    if (Key == 27) {
        Key = 0;
        RequestAbort();
    }
}

void TsdMainForm::StatusBarResize() {
    StatusBar->update();
}

void TsdMainForm::PingBtnClick() {
    SyncChecksIntoOptions();
    StartCommand(PreparePing(*this, RunState));
}

// The menu checks are the options; whatever set them (a click, an assistive tool, code), the
// command gets what they show.
void TsdMainForm::SyncChecksIntoOptions() {
    RunState.ping.resolveNames = ResolveHostNames1->isChecked();
    RunState.ping.showReplyTimes = ShowReplyTimes1->isChecked();
    RunState.ping.fastScan = FastScan1->isChecked();
    RunState.ping.soundEffects = UseSoundEffects->isChecked();
    RunState.trace.asnLookups = AsnLookups1->isChecked();
}

void TsdMainForm::TraceRoute1Click() {
    SyncChecksIntoOptions();
    StartCommand(PrepareTraceRoute(*this, RunState));
}

// The menu items are checkable, so Qt has already inverted their checks when these run.
void TsdMainForm::ResolveHostNames1Click() {
    SyncChecksIntoOptions();
}

void TsdMainForm::ShowReplyTimes1Click() {
    SyncChecksIntoOptions();
}

// Checked, a range goes out at the fast scan's pace; unchecked, the plain scan runs.
void TsdMainForm::FastScan1Click() {
    SyncChecksIntoOptions();
}

// Sound off survives a restart as the marker file in the working directory of this moment.
void TsdMainForm::UseSoundEffectsClick() {
    SyncChecksIntoOptions();
    if (UseSoundEffects->isChecked())
        DeleteMarkerFile(kSoundMarkerFile);
    else
        CreateMarkerFile(kSoundMarkerFile);
}

void TsdMainForm::WhoIs1Click() {
    StartCommand(PrepareWhois(*this, RunState));
}

void TsdMainForm::WHOISWEBClick() {
    ::WHOISWEBClick(*this, RunState);
}

void TsdMainForm::RdapLookup1Click() {
    StartCommand(PrepareRdapLookup(*this, RunState));
}

// The replies of the window's own client: the start-up probe's, written as a host ping's
// reply line. Its counters are of no further use: each Ping command counts its own.
void TsdMainForm::ICMPReply(TComponent*, const TReplyStatus& AReplyStatus) {
    HostPingCounters counters;
    WriteHostReply(*this, RunState.ping, counters, ICMP->Host, ICMP->ReceiveTimeout, AReplyStatus);
}

void TsdMainForm::BeginBusy() {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    PingBtn->setEnabled(false);
    gate_.Close();
}

void TsdMainForm::EndBusy() {
    PingBtn->setEnabled(true);
    gate_.Open();
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
}

// A command that fails half-way must not leave the window locked: the input box becomes
// writable again and the busy state ends, as the command's own last steps would do.
void TsdMainForm::RecoverFromEscapedError() {
    if (!IsBusy())
        return;
    AddressEdit->setReadOnly(false);
    EndBusy();
}

void TsdMainForm::AppendLine(const std::string& line) {
    ResultsMemo->AppendLine(TextFromBytes(line));
}

namespace {

// Whether no byte has its top bit set; eight bytes at a time, as a large answer is read whole.
bool IsAscii(std::string_view bytes) {
    uint64_t seen = 0;
    size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        seen |= word;
    }
    for (; i < bytes.size(); ++i)
        seen |= uint8_t(bytes[i]);
    return (seen & 0x8080808080808080u) == 0;
}

} // namespace

// Each line is its own text: a line that is not valid UTF-8 shows as Latin-1 without
// turning the rest of an answer into Latin-1 too. The pane takes the lines piece by piece,
// so a large answer is never held whole as text beside the document.
void TsdMainForm::AppendBlockCaretAtFirst(LineBlock& lines) {
    // The pane asks for the lines in order, once each.
    ResultsMemo->AppendLinesCaretAtFirst(qsizetype(lines.Count()), [&](qsizetype, QString& text) {
        const std::string_view line = lines.Next();
        // ASCII reads the same in both encodings and is widened in place, without a copy.
        if (IsAscii(line))
            text += QLatin1StringView(line.data(), qsizetype(line.size()));
        else
            text += TextFromBytes(line);
    });
}

void TsdMainForm::SetStatusText(const std::string& text) {
    status_text_->setText(TextFromBytes(text));
}

std::string TsdMainForm::AddressText() const {
    return BytesFromText(AddressEdit->text());
}

void TsdMainForm::SetAddressText(const std::string& text) {
    AddressEdit->setText(TextFromBytes(text));
}

void TsdMainForm::FocusAddressAtEnd() {
    AddressEdit->setFocus();
    AddressEdit->end(false);
}

void TsdMainForm::FocusAddressAtStart() {
    AddressEdit->setFocus();
    AddressEdit->home(false);
}

void TsdMainForm::SetAddressReadOnly(bool readOnly) {
    AddressEdit->setReadOnly(readOnly);
}

void TsdMainForm::SetPingEnabled(bool enabled) {
    PingBtn->setEnabled(enabled);
}

void TsdMainForm::ProcessMessages() {
    QCoreApplication::processEvents();
}

// Only the window's own pauses wait here (the one after it is shown); commands wait on
// their thread.
void TsdMainForm::WaitForEvents(int32_t milliseconds) {
    if (milliseconds <= 0)
        return;
    QEventLoop loop;
    QTimer end;
    end.setTimerType(Qt::PreciseTimer);
    end.setSingleShot(true);
    QObject::connect(&end, &QTimer::timeout, &loop, &QEventLoop::quit);
    end.start(milliseconds);
    loop.exec();
}

void TsdMainForm::RequestAbort() {
    CommandHost::RequestAbort();
    if (commands_)
        commands_->RequestStop();
}

void TsdMainForm::StartCommand(PreparedCommand command) {
    if (!command)
        return;
    commands_->Start(std::move(command->run),
                     [this, finish = std::move(command->finish)](std::exception_ptr error) {
                         RunHandler([&] {
                             finish();
                             if (error)
                                 std::rethrow_exception(error);
                         });
                     });
}

void TsdMainForm::ShowErrorBox(const std::string& caption, const std::string& message) {
    QMessageBox box(QMessageBox::Critical, TextFromBytes(caption), TextFromBytes(message),
                    QMessageBox::Ok, this);
    box.exec();
}

bool TsdMainForm::InputQuery(const std::string& caption, const std::string& prompt,
                             std::string& value) {
    QString text = TextFromBytes(value);
    if (!::InputQuery(this, TextFromBytes(caption), TextFromBytes(prompt), text))
        return false;
    value = BytesFromText(text);
    return true;
}

void TsdMainForm::OpenWebPage(const std::string& url) {
    opener_->OpenUrl(TextFromBytes(url));
}

void TsdMainForm::PlayPingSound(SoundMode mode) {
    sound_->Play(mode);
}

std::string TsdMainForm::LocalAddress() const {
    return IPWatch.LocalAddress();
}

TIdIcmpClient& TsdMainForm::Icmp() {
    return *ICMP;
}
