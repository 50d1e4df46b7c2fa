#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <vector>

// Disables a window for input while a command runs, without disabling it in Qt's sense
// (which would also keep Esc from the focused control): while closed, the gate drops the
// mouse, wheel, menu, shortcut, key and input-method input meant for the window, its menus
// and its controls, and refuses to let the window be closed. The Esc key still reaches
// the controls named as Esc targets. Dialogs of their own (message boxes) are not affected.
class BusyGate : public QObject {
    Q_OBJECT
public:
    explicit BusyGate(QWidget* window, QObject* parent = nullptr);
    ~BusyGate() override;

    void AddEscTarget(QWidget* target) { esc_targets_.emplace_back(target); }

    void Close();
    void Open();
    bool IsClosed() const { return closed_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool BelongsToWindow(const QWidget* widget) const;
    bool IsEscTarget(const QWidget* widget) const;

    QPointer<QWidget> window_;
    std::vector<QPointer<QWidget>> esc_targets_;
    bool closed_ = false;
};
