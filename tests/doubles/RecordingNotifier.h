/*
 * Keeps each notification as a (summary, body) pair in Shown, in arrival order, instead of
 * displaying it. Count then tells tests how many notifications carried a given summary.
 */
#pragma once

#include <QString>

#include <utility>
#include <vector>

#include "DesktopNotifier.h"

// Records every notification instead of showing it: (summary, body).
class RecordingNotifier : public DesktopNotifier {
public:
    std::vector<std::pair<QString, QString>> Shown;
    void Notify(const QString& summary, const QString& body) override {
        Shown.emplace_back(summary, body);
    }
    size_t Count(const QString& summary) const {
        size_t n = 0;
        for (const auto& shown : Shown)
            n += shown.first == summary;
        return n;
    }
};
