/*
 * Registers, once per process, an accessibility factory that gives plain top-level widgets the
 * Window role. Every other widget gets null from the factory and keeps Qt's own interface.
 */
#include "WindowAccessibleRole.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDialog>
#include <QMainWindow>
#include <QWidget>

namespace {

QAccessibleInterface* PlainWindowAsWindow(const QString& className, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    // Asked once for each class of the object's line; answered for its own class only.
    if (widget == nullptr || className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    const Qt::WindowType type = widget->windowType();
    // Only top-level ordinary windows and splash screens qualify; child widgets, tool windows,
    // popups, dialogs and main windows are left to Qt.
    if (!widget->isWindow() || (type != Qt::Window && type != Qt::SplashScreen) ||
        qobject_cast<QDialog*>(widget) != nullptr || qobject_cast<QMainWindow*>(widget) != nullptr)
        return nullptr;
    return new QAccessibleWidget(widget, QAccessible::Window);
}

} // namespace

void InstallWindowAccessibleRole() {
    // The static's initializer runs only on the first call, so later calls register no second
    // factory.
    static const bool installed = [] {
        QAccessible::installFactory(&PlainWindowAsWindow);
        return true;
    }();
    (void)installed;
}
