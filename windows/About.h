#pragma once

#include <QDialog>
#include <QPoint>
#include <QRect>
#include <QSize>

class ClickableLabel;
class DesktopOpener;
class QFrame;
class QLabel;
class QPushButton;
class ShadowLabel;
class SoundPlayer;

// The about box: product name, version, copyright and programmer, with three links (the
// icon to the product page, the version to the executable's properties, the programmer's
// name to a new mail). A new box is made for every showing.
class TAboutBox : public QDialog {
    Q_OBJECT
public:
    // Runs FormCreate. The sound player and the opener must outlive the box.
    TAboutBox(SoundPlayer& sound, DesktopOpener& opener, QWidget* parent = nullptr);
    ~TAboutBox() override;

    QFrame* Panel1 = nullptr;
    ClickableLabel* ProgramIcon = nullptr;
    ClickableLabel* AppVersion = nullptr;
    QLabel* Copyright = nullptr;
    QLabel* PorgLabel = nullptr;
    ClickableLabel* ProgrammerLabel = nullptr;
    ShadowLabel* RxLabel1 = nullptr;
    QFrame* Bevel2 = nullptr;
    QFrame* Bevel1 = nullptr;
    QPushButton* OKButton = nullptr;

    void FormCreate();
    void ProgramIconClick();
    void AppVersionClick();
    void ProgrammerLabelClick();

    // The mail link's target.
    static QString MailtoTarget();

private:
    void PlaySoundUnlessMarked();

    SoundPlayer& sound_;
    DesktopOpener& opener_;
};

// The box while it is shown, as About1Click keeps it.
extern TAboutBox* AboutBox;

// Where the box goes over the main window, both given as outer (framed) rectangles: centre
// on centre, by signed halves rounded toward zero; never clamped to the window or screen.
QPoint AboutBoxPosition(const QRect& mainWindow, const QSize& box);
