/*
 * Runs RunRouteWatch on a std::thread of its own. PostingSink turns each result into a call handed
 * to post, so the real sink runs on the owner's thread. State is shared between the object and the
 * thread by shared_ptr, so control, finished and owner stay valid whichever lets go first. Stop
 * asks the control to stop, then hands the thread, with a pointer to finished, to RetiredThreads
 * instead of joining it.
 */
#include "RouteWatchThread.h"

#include <exception>

#include "RetiredThreads.h"

namespace {

// Carries each result over to the owner's thread.
class PostingSink : public RouteWatchSink {
public:
    PostingSink(RouteWatchSink& target, RouteWatchThread::Post post)
        : target_(target), post_(std::move(post)) {}

    // Each call copies its arguments into the lambda, since it runs later on the owner's thread.
    void RoundSent(uint64_t round, int hops) override {
        post_([t = &target_, round, hops] { t->RoundSent(round, hops); });
    }
    void ProbeSettled(const ProbeOutcome& outcome) override {
        post_([t = &target_, outcome] { t->ProbeSettled(outcome); });
    }
    void RoundSettled(uint64_t round) override {
        post_([t = &target_, round] { t->RoundSettled(round); });
    }
    void NameResolved(const std::string& address, const std::string& name) override {
        post_([t = &target_, address, name] { t->NameResolved(address, name); });
    }
    void AsnResolved(const std::string& address, const AsnInfo& info) override {
        post_([t = &target_, address, info] { t->AsnResolved(address, info); });
    }
    void SendFailed(const std::string& message) override {
        post_([t = &target_, message] { t->SendFailed(message); });
    }

private:
    RouteWatchSink& target_;
    RouteWatchThread::Post post_;
};

} // namespace

RouteWatchThread::RouteWatchThread(RouteWatchOptions options, RouteWatchSink& sink, Post post)
    : state_(std::make_shared<State>()) {
    state_->owner = this;
    // state is copied into the lambda and keeps State alive for the thread. sink is taken by
    // reference and post by copy.
    thread_ = std::thread([state = state_, options = std::move(options), &sink, post] {
        {
            // Scoped so that posting is destroyed before finished is set.
            PostingSink posting(sink, post);
            try {
                RunRouteWatch(options, state->control, posting);
            } catch (const std::exception& e) {
                // Caught here: an exception must not leave the thread; the window shows it.
                const std::string message = e.what();
                // Whether the owner exists is checked when the call runs, not now. The destructor
                // clears owner, so a failure that arrives after the object is gone is dropped.
                post([state, message] {
                    if (state->owner && state->owner->OnFailure)
                        state->owner->OnFailure(message);
                });
            }
        }
        // Set last, once the thread has nothing left to do but return.
        state->finished = true;
    });
}

RouteWatchThread::~RouteWatchThread() {
    Stop();
    // Cleared after Stop, so a failure call that is still queued finds no owner.
    state_->owner = nullptr;
}

void RouteWatchThread::Stop() {
    state_->control.Stop();
    // Moving thread_ out makes Running false from here on, and a second Stop only repeats the
    // control's Stop. The aliasing shared_ptr points at finished but owns State, keeping it alive
    // while RetiredThreads holds it.
    if (thread_.joinable())
        RetiredThreads::Instance().Adopt(
            std::move(thread_),
            std::shared_ptr<const std::atomic<bool>>(state_, &state_->finished));
}
