#pragma once

#include <QString>

#include <utility>
#include <vector>

#include "DesktopOpener.h"

// Records what would have been opened, and answers as told.
class RecordingDesktopOpener : public DesktopOpener {
public:
    // (what, target): what is "OpenUrl", "StartDetached" or "ShowItemProperties".
    std::vector<std::pair<QString, QString>> Requests;
    bool Answer = true;

    bool OpenUrl(const QString& url) override { return Record("OpenUrl", url); }
    bool StartDetached(const QString& program) override { return Record("StartDetached", program); }
    void ShowItemProperties(const QString& path, std::function<void(bool)> done) override {
        done(Record("ShowItemProperties", path));
    }

private:
    bool Record(const char* what, const QString& target) {
        Requests.emplace_back(QString::fromLatin1(what), target);
        return Answer;
    }
};
