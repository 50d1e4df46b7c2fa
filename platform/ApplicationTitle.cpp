/*
 * Keeps the title only as Qt's application name, with no copy.
 */
#include "ApplicationTitle.h"

#include <QCoreApplication>

void SetApplicationTitle(const QString& title) {
    QCoreApplication::setApplicationName(title);
}

QString ApplicationTitle() {
    return QCoreApplication::applicationName();
}
