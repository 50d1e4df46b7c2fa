#pragma once

#include <QWidget>

#include <memory>

class QLabel;
class SoundPlayer;

// The start-up window: the splash picture with the version and the copyright line, no
// border, always on top, centred on the desktop, translucent where the platform allows.
// The program entry shows it first; the main window closes (hides) it one second after
// showing itself.
class TSplashForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAlpha = 185; // of 255

    explicit TSplashForm(std::shared_ptr<SoundPlayer> sound);
    ~TSplashForm() override;

    QLabel* Image1 = nullptr;
    QLabel* VerLabel = nullptr;
    QLabel* Label1 = nullptr;

    // OnShow: translucency, and the sound unless the sound marker is present.
    void FormShow();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // Raises the splash over every window of the program that shows after it, so it stays
    // on top also where no window manager honours the stay-on-top hint.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::shared_ptr<SoundPlayer> sound_;
};

// The one splash window, while it exists.
extern TSplashForm* SplashForm;

// Opacity from 0 (invisible) to 255 (opaque). Where the window system cannot make a window
// translucent the window simply stays opaque; this never fails.
void SetWindowAlpha(QWidget* window, int alpha);
