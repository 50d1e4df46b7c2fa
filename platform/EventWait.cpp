#include "EventWait.h"

#include <poll.h>

#include <QAbstractEventDispatcher>
#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <optional>

namespace {

bool ReadableNow(int fd) {
    pollfd p{fd, POLLIN, 0};
    return fd >= 0 && ::poll(&p, 1, 0) == 1 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

} // namespace

bool DispatchEventsUntilReadable(int fd, int32_t timeoutMs) {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (dispatcher == nullptr) { // no event loop on this thread: a plain wait
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, fd >= 0 ? 1 : 0, timeoutMs < 0 ? -1 : timeoutMs) == 1 &&
               (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    }

    bool readable = false;
    std::optional<QSocketNotifier> notifier;
    if (fd >= 0) {
        notifier.emplace(fd, QSocketNotifier::Read);
        QObject::connect(&*notifier, &QSocketNotifier::activated, [&] {
            readable = true;
            notifier->setEnabled(false); // level-triggered: once is enough
        });
    }
    // The timer only wakes the loop; the deadline decides, and a wake that came a little
    // early is set again for the rest.
    const QDeadlineTimer deadline(timeoutMs < 0 ? qint64(-1) : qint64(timeoutMs), Qt::PreciseTimer);
    QTimer wake;
    wake.setTimerType(Qt::PreciseTimer);
    wake.setSingleShot(true);
    if (timeoutMs >= 0)
        wake.start(timeoutMs);
    for (;;) {
        dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (readable || deadline.hasExpired())
            break;
        if (timeoutMs >= 0 && !wake.isActive())
            wake.start(int(std::max<qint64>(1, deadline.remainingTime())));
    }
    return readable || ReadableNow(fd);
}
