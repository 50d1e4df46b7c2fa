// Commands that start something outside the running instance, through the desktop opener
// (never a shell command line). What the desktop answers is of no interest here: a failure
// to open is the desktop's to report.
#include "sdMainForm.h"

#include "Settings.h"

// A further, independent instance. Every descriptor of ours is close-on-exec, so it gets no
// raw socket and no channel to our helper; it starts its own when it needs one.
void TsdMainForm::Respawn1Click() {
    (void)opener_->StartDetached(executable_file_);
}

void TsdMainForm::WebBrowser1Click() {
    (void)opener_->OpenUrl(QStringLiteral("about:blank"));
}

void TsdMainForm::VisitSondrelWebsiteClick() {
    (void)opener_->OpenUrl(QString::fromLatin1(ProductPageUrl));
}
