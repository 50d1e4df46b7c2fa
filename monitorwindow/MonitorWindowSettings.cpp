// What the monitor window remembers between runs: its size, the range shown, the scale and
// the hosts chosen in the table. The hosts monitored are the history store's to keep.
#include "MonitorWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QSettings>
#include <QTableView>

#include <set>

#include "MonitorChart.h"
#include "MonitorHostModel.h"
#include "WindowSettings.h"

namespace {

const QString kSizeKey = QStringLiteral("Monitor/size");
const QString kRangeKey = QStringLiteral("Monitor/range");
const QString kLogScaleKey = QStringLiteral("Monitor/logScale");
const QString kChosenKey = QStringLiteral("Monitor/chosenHosts");

} // namespace

void MonitorWindow::RestoreChoices() {
    QSettings* settings = setup_.settings.get();
    if (!settings)
        return;
    RestoreWindowSize(settings, *this, kSizeKey);
    // By name, so a range the program no longer offers falls back to the first.
    const int range = RangeBox->findText(settings->value(kRangeKey).toString());
    if (range >= 0)
        RangeBox->setCurrentIndex(range);
    LogScaleBox->setChecked(settings->value(kLogScaleKey, true).toBool());
}

void MonitorWindow::RestoreChosenHosts() {
    QSettings* settings = setup_.settings.get();
    if (!settings)
        return;
    std::set<std::string> chosen;
    for (const QString& host : settings->value(kChosenKey).toStringList())
        chosen.insert(host.toStdString());
    for (int r = 0; r < model_->rowCount(); ++r)
        if (chosen.count(model_->Rows()[size_t(r)].host))
            HostTable->selectionModel()->select(model_->index(r, 0), QItemSelectionModel::Select |
                                                                         QItemSelectionModel::Rows);
}

void MonitorWindow::SaveChoices() {
    QSettings* settings = setup_.settings.get();
    if (!settings)
        return;
    SaveWindowSize(settings, *this, kSizeKey);
    settings->setValue(kRangeKey, RangeBox->currentText());
    settings->setValue(kLogScaleKey, LogScaleBox->isChecked());
    QStringList chosen;
    for (const std::string& host : SelectedHosts())
        chosen << QString::fromStdString(host);
    settings->setValue(kChosenKey, chosen);
    settings->sync();
}
