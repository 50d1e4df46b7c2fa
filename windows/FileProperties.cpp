/*
 * Opens a file's properties in one of two ways. ShowFileProperties hands the request to the
 * desktop opener. TFilePropertiesForm instead builds every row once in its constructor: the file's
 * location, size and date, a separator, then the program's version fields. Value later reads a row
 * back by finding the label whose object name is the row's caption.
 */
#include "FileProperties.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

#include <utility>

#include "DesktopOpener.h"
#include "VersionInfo.h"

void ShowFileProperties(DesktopOpener& opener, const QString& fileName,
                        std::function<void(bool)> done) {
    opener.ShowItemProperties(fileName, std::move(done));
}

namespace {
// Each value label is named after its caption, which is how Value finds it; the visible caption
// gets a colon, and the value can be selected by mouse for copying.
void AddRow(QFormLayout* form, const QString& caption, const QString& value) {
    auto* label = new QLabel(value);
    label->setObjectName(caption);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(caption + QLatin1Char(':'), label);
}
} // namespace

TFilePropertiesForm::TFilePropertiesForm(const QString& fileName, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("FilePropertiesForm"));
    // With delete-on-close the window frees itself, so a caller creates it with new and never
    // deletes it.
    setAttribute(Qt::WA_DeleteOnClose);
    const QFileInfo file(fileName);
    setWindowTitle(file.fileName() + QStringLiteral(" Properties"));

    auto* layout = new QVBoxLayout(this);
    auto* general = new QFormLayout;
    const QLocale locale;
    AddRow(general, QStringLiteral("Location"), file.absoluteFilePath());
    // Size and date stay empty for a file that does not exist, while Location still shows the
    // absolute path QFileInfo builds from the name.
    AddRow(general, QStringLiteral("Size"),
           file.exists() ? locale.toString(file.size()) + QStringLiteral(" bytes") : QString());
    AddRow(general, QStringLiteral("Modified"),
           file.exists() ? locale.toString(file.lastModified(), QLocale::LongFormat) : QString());
    layout->addLayout(general);

    auto* line = new QFrame;
    line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    layout->addWidget(line);

    auto* version = new QFormLayout;
    AddRow(version, QStringLiteral("File version"), QString::fromUtf8(VersionInfo::FileVersion));
    AddRow(version, QStringLiteral("Product version"),
           QString::fromUtf8(VersionInfo::ProductVersion));
    // Language is printed as at least four hex digits padded with zeros, so a value of 9 would
    // read 0x0009.
    AddRow(version, QStringLiteral("Language"),
           QStringLiteral("%1 (0x%2), code page %3")
               .arg(QString::fromUtf8(VersionInfo::LanguageName))
               .arg(VersionInfo::Language, 4, 16, QLatin1Char('0'))
               .arg(VersionInfo::CodePage));
    for (const VersionInfo::Field& field : VersionInfo::Strings)
        AddRow(version, QString::fromUtf8(field.Name), QString::fromUtf8(field.Value));
    layout->addLayout(version);

    // One line per row, as wide as the longest value and as tall as the rows.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // The Close button emits rejected, which closes the window and, through delete-on-close, also
    // frees it.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    layout->addWidget(buttons);
}

// The labels sit in nested form layouts but belong to the dialog, and findChild searches all
// descendants, so every row is reached.
QString TFilePropertiesForm::Value(const QString& caption) const {
    const auto* label = findChild<QLabel*>(caption);
    return label ? label->text() : QString();
}
