#include "WindowPoster.h"

#include <QMetaObject>
#include <QObject>

#include <utility>

// Posting happens under the lock, so the window cannot be destroyed between the check and
// the post; the post itself never waits.
bool WindowPoster::Post(std::function<void()> call) {
    std::lock_guard lock(mutex_);
    if (window_ == nullptr)
        return false;
    QMetaObject::invokeMethod(window_, std::move(call), Qt::QueuedConnection);
    return true;
}

void WindowPoster::Detach() {
    std::lock_guard lock(mutex_);
    window_ = nullptr;
}
