/*
 * Records what commands do to a window into public fields, so tests can check the content and
 * order afterwards. Busy, address, ping-button and input-box calls also go into `calls` in the
 * order they happen. Each line keeps its arrival time from Elapsed, which counts from
 * construction. ProcessMessages tracks the longest gap between dispatches and runs onProcess
 * before a short sleep. InputQuery takes the scripted answers from the front.
 */
#include "FakeCommandHost.h"

#include <thread>

#include <gtest/gtest.h>

FakeCommandHost::FakeCommandHost() : made_(std::chrono::steady_clock::now()) {
    icmp_.ReceiveTimeout = 4000; // as the window's layout has it
}

FakeCommandHost::~FakeCommandHost() = default;

int64_t FakeCommandHost::Elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 made_)
        .count();
}

void FakeCommandHost::AppendLine(const std::string& line) {
    lines.push_back(line);
    lineTimes.push_back(Elapsed());
}

void FakeCommandHost::AppendBlockCaretAtFirst(LineBlock& block) {
    // The caret index is lines.size() before the block is appended, so it is where the block's
    // first line lands; with 3 lines already there, it is 3.
    caretLines.push_back(lines.size());
    for (size_t i = block.Count(); i > 0; --i)
        AppendLine(std::string(block.Next()));
}

void FakeCommandHost::SetStatusText(const std::string& text) {
    statusTexts.push_back(text);
}

void FakeCommandHost::SetAddressText(const std::string& text) {
    address = text;
    calls.push_back("SetAddressText(" + text + ")");
}

void FakeCommandHost::SetAddressReadOnly(bool value) {
    readOnly = value;
    calls.push_back(value ? "ReadOnly" : "Writable");
}

void FakeCommandHost::SetPingEnabled(bool value) {
    pingEnabled = value;
    calls.push_back(value ? "PingEnabled" : "PingDisabled");
}

void FakeCommandHost::BeginBusy() {
    ++busyDepth;
    // pingEnabled follows the latest call rather than busyDepth, so with nested Begin/End pairs
    // the first EndBusy turns it back on.
    pingEnabled = false;
    calls.push_back("BeginBusy");
}

void FakeCommandHost::EndBusy() {
    --busyDepth;
    pingEnabled = true;
    calls.push_back("EndBusy");
}

void FakeCommandHost::WaitForEvents(int32_t milliseconds) {
    CommandHost::WaitForEvents(milliseconds);
    // Marking after the wait means the next ProcessMessages measures its gap from the wait's end.
    lastProcess_ = Elapsed();
}

void FakeCommandHost::ProcessMessages() {
    const int64_t now = Elapsed();
    // lastProcess_ starts at -1, so the first call only sets the mark; calls at 10 and 35 ms then
    // give a gap of 25.
    if (lastProcess_ >= 0 && now - lastProcess_ > longestProcessGapMs)
        longestProcessGapMs = now - lastProcess_;
    lastProcess_ = now;
    ++processCalls;
    if (onProcess)
        onProcess();
    // A window's dispatch takes a moment; this also keeps the command's waits, which spin
    // on dispatching, from taking a whole core from the machine.
    std::this_thread::sleep_for(std::chrono::microseconds(500));
}

void FakeCommandHost::ShowErrorBox(const std::string& caption, const std::string& message) {
    errorBoxes.emplace_back(caption, message);
}

bool FakeCommandHost::InputQuery(const std::string& caption, const std::string& prompt,
                                 std::string& value) {
    queries.push_back(caption + "|" + prompt + "|" + value);
    calls.push_back("InputQuery");
    if (answers.empty()) {
        // Running out of answers returns false like Cancel, so the command goes on after the
        // recorded failure.
        ADD_FAILURE() << "input query without an answer: " << caption;
        return false;
    }
    std::optional<std::string> answer = std::move(answers.front());
    answers.pop_front();
    if (!answer)
        return false;
    // An accepted answer is cut to 255 characters. The proposed value was already recorded in
    // queries.
    value = answer->substr(0, 255);
    return true;
}
