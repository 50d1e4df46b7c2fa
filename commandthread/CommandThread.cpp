#include "CommandThread.h"

#include <utility>

#include "CommandHost.h"
#include "PostingHost.h"
#include "RetiredThreads.h"
#include "StopSignal.h"
#include "WindowPoster.h"

// What the thread shares with its owner; the thread keeps its own reference, so a thread
// that outlives the window still has all of it.
struct CommandThread::Run {
    std::shared_ptr<StopSignal> stop = std::make_shared<StopSignal>();
    std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);
};

CommandThread::CommandThread(QObject* window, CommandHost& host)
    : poster_(std::make_shared<WindowPoster>(window)), host_(host) {}

CommandThread::~CommandThread() {
    poster_->Detach();
    if (run_)
        run_->stop->Raise();
    Retire();
}

void CommandThread::Retire() {
    if (thread_.joinable())
        RetiredThreads::Instance().Adopt(std::move(thread_), run_->finished);
}

void CommandThread::Start(std::function<void(CommandHost&)> run,
                          std::function<void(std::exception_ptr)> done) {
    Retire(); // the last command's thread, which has only its return left
    run_ = std::make_shared<Run>();
    if (host_.AbortRequested())
        run_->stop->Raise();
    const bool explained = host_.RawSocketFailureExplained;
    auto shared = run_;
    thread_ = std::thread([this, shared, poster = poster_, window = &host_, explained,
                           run = std::move(run), done = std::move(done)]() mutable {
        PostingHost host(poster, *window, shared->stop);
        host.RawSocketFailureExplained = explained;
        std::exception_ptr error;
        try {
            run(host);
        } catch (...) {
            error = std::current_exception();
        }
        // Posted behind every line the command posted, so the window finishes after them.
        // `this` is used only if the window, and so this object, still exists.
        const bool stopped = shared->stop->Raised();
        poster->Post([this, window, stopped, explained = host.RawSocketFailureExplained,
                      done = std::move(done), error] {
            running_ = false;
            if (stopped)
                window->RequestAbort();
            else
                window->ClearAbort();
            window->RawSocketFailureExplained = explained;
            done(error);
        });
        shared->finished->store(true);
    });
    running_ = true;
}

void CommandThread::RequestStop() {
    if (running_ && run_)
        run_->stop->Raise();
}
