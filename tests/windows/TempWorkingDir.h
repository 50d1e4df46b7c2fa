#pragma once

#include <QDir>
#include <QTemporaryDir>

#include <fstream>

// Runs a test in a fresh, empty working directory (where the sound marker is looked for)
// and goes back afterwards.
class TempWorkingDir {
public:
    TempWorkingDir() : previous_(QDir::currentPath()) { QDir::setCurrent(dir_.path()); }
    ~TempWorkingDir() { QDir::setCurrent(previous_); }
    TempWorkingDir(const TempWorkingDir&) = delete;
    TempWorkingDir& operator=(const TempWorkingDir&) = delete;

    void PutSoundMarker() { std::ofstream("Ping.gid").close(); }

private:
    QString previous_;
    QTemporaryDir dir_;
};
