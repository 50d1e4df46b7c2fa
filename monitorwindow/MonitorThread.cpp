/*
 * Runs a monitoring session on its own thread and carries each of its results back to the owner's
 * thread through a post function. The thread and the object share a State. The owner pointer in
 * that State is cleared on destruction, so a failure posted afterwards finds no owner and is
 * dropped. Stopping signals the session and hands the thread, with its finished flag, to
 * RetiredThreads instead of joining it here.
 */
#include "MonitorThread.h"

#include <exception>

#include "MonitorSession.h"
#include "RetiredThreads.h"

namespace {

// Carries each result over to the owner's thread.
class PostingSink : public MonitorSink {
public:
    // The target is held by reference and used only inside posted closures, so it must outlive
    // every closure posted.
    PostingSink(MonitorSink& target, MonitorThread::Post post)
        : target_(target), post_(std::move(post)) {}

    void HostAdded(const std::string& host, const std::string& address) override {
        // The closure captures its arguments by value, because it runs later on the owner's
        // thread, after the caller's strings are gone.
        post_([t = &target_, host, address] { t->HostAdded(host, address); });
    }
    void HostFailed(const std::string& host, const std::string& message) override {
        post_([t = &target_, host, message] { t->HostFailed(host, message); });
    }
    void HostLookupFailed(const std::string& host, const std::string& message,
                          int64_t retryInMs) override {
        post_([t = &target_, host, message, retryInMs] {
            t->HostLookupFailed(host, message, retryInMs);
        });
    }
    void RoundSettled(uint64_t round, const std::vector<MonitorSample>& samples) override {
        // The samples vector is copied into the closure.
        post_([t = &target_, round, samples] { t->RoundSettled(round, samples); });
    }
    void StateChanged(const HistoryEvent& event) override {
        post_([t = &target_, event] { t->StateChanged(event); });
    }
    void Notice(const std::string& message) override {
        post_([t = &target_, message] { t->Notice(message); });
    }

private:
    MonitorSink& target_;
    MonitorThread::Post post_;
};

} // namespace

MonitorThread::MonitorThread(MonitorOptions options, std::string dbPath, MonitorSink& sink,
                             Post post)
    : state_(std::make_shared<State>()) {
    state_->owner = this;
    thread_ = std::thread(
        [state = state_, options = std::move(options), dbPath = std::move(dbPath), &sink, post] {
            try {
                // A store that cannot keep the history on disk says so through the sink's Notice.
                PostingSink posting(sink, post);
                MonitorSession session(MonitorSessionSetup{options, dbPath}, posting);
                session.Run(state->control);
            } catch (const std::exception& e) {
                // Caught here: an exception must not leave the thread; the window shows it.
                post([state, message = std::string(e.what())] {
                    if (state->owner && state->owner->OnFailure)
                        state->owner->OnFailure(message);
                });
            }
            // Set once the session has ended, whether it returned or threw.
            state->finished = true;
        });
}

MonitorThread::~MonitorThread() {
    Stop();
    // Cleared after Stop, so a failure posted late from the thread does not call into a destroyed
    // object.
    state_->owner = nullptr;
}

void MonitorThread::Stop() {
    state_->control.Stop();
    // The aliasing shared_ptr points at `finished` while keeping the whole State alive.
    if (thread_.joinable())
        RetiredThreads::Instance().Adopt(
            std::move(thread_),
            std::shared_ptr<const std::atomic<bool>>(state_, &state_->finished));
}
