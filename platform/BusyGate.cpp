#include "BusyGate.h"

#include <QCoreApplication>
#include <QKeyEvent>

BusyGate::BusyGate(QWidget* window, QObject* parent) : QObject(parent), window_(window) {}

BusyGate::~BusyGate() {
    Open();
}

void BusyGate::Close() {
    if (closed_)
        return;
    closed_ = true;
    // An application filter sees every event before the widgets and their own filters.
    QCoreApplication::instance()->installEventFilter(this);
}

void BusyGate::Open() {
    if (!closed_)
        return;
    closed_ = false;
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

// The window itself, its controls and its pop-up menus (which are windows of their own
// but hang below the menu bar); not a dialog that merely has the window as its parent.
bool BusyGate::BelongsToWindow(const QWidget* widget) const {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (w == window_)
            return true;
        if (w->isWindow() && w->windowType() != Qt::Popup)
            return false;
    }
    return false;
}

bool BusyGate::IsEscTarget(const QWidget* widget) const {
    for (const auto& target : esc_targets_)
        if (target && target == widget)
            return true;
    return false;
}

bool BusyGate::eventFilter(QObject* watched, QEvent* event) {
    if (!closed_ || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (!BelongsToWindow(widget))
        return false;
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && IsEscTarget(widget))
            return false;
        // An accepted override keeps the shortcut map from firing menu mnemonics and
        // shortcuts; the key press that follows is dropped here as well.
        event->accept();
        return true;
    }
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    case QEvent::Close:
        if (widget == window_) {
            event->ignore();
            return true;
        }
        return false;
    default:
        return false;
    }
}
