// Help > About: a new about box over the main window, shown modally, freed when closed.
#include "sdMainForm.h"

#include "About.h"

void TsdMainForm::About1Click() {
    auto box = std::make_unique<TAboutBox>(*sound_, *opener_, this);
    AboutBox = box.get();
    // Outer sizes. The box has no frame of its own until it is mapped; a dialog frame of
    // this desktop is taken to be as thick as the main window's.
    const QSize frame = frameGeometry().size() - size();
    box->move(AboutBoxPosition(frameGeometry(), box->size() + frame));
    box->exec();
    box->hide();
}
