#include "RouteWatchThread.h"

#include <exception>

namespace {

// Carries each result over to the owner's thread.
class PostingSink : public RouteWatchSink {
public:
    PostingSink(RouteWatchSink& target, RouteWatchThread::Post post)
        : target_(target), post_(std::move(post)) {}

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
    void SendFailed(const std::string& message) override {
        post_([t = &target_, message] { t->SendFailed(message); });
    }

private:
    RouteWatchSink& target_;
    RouteWatchThread::Post post_;
};

} // namespace

RouteWatchThread::RouteWatchThread(RouteWatchOptions options, RouteWatchSink& sink, Post post) {
    thread_ = std::thread([this, options = std::move(options), &sink, post] {
        PostingSink posting(sink, post);
        try {
            RunRouteWatch(options, control_, posting);
        } catch (const std::exception& e) {
            // Caught here: an exception must not leave the thread; the window shows it.
            const std::string message = e.what();
            post([this, message] {
                if (OnFailure)
                    OnFailure(message);
            });
        }
    });
}

RouteWatchThread::~RouteWatchThread() {
    Stop();
}

void RouteWatchThread::Stop() {
    control_.Stop();
    if (thread_.joinable())
        thread_.join();
}
