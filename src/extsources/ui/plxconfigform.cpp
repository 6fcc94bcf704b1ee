/*
 * Shows the configured PLX sensors in a list and the selected sensor's units in a combo box. Each
 * row carries a pointer to its configuration entry, which showDetails reads to fill the combo and
 * labels. Choosing a unit or deleting the file goes through the configuration manager, followed by
 * a reload and a refill of the list, in that order, so that the rows point to the manager's
 * current entries.
 */
#include "extsources/ui/plxconfigform.h"

#include "ui_plxconfigform.h"

#include <QEvent>
#include <QMessageBox>
#include <QStandardItemModel>

PLXConfigForm::PLXConfigForm(QWidget* parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::PLXConfigForm>())
{
    m_ui->setupUi(this);
    model = new QStandardItemModel(this);
    m_ui->listView->setModel(model);
    // Has to come before fillList, which takes its rows from the manager's loaded entries.
    configManager.reload();
    m_ui->listView->installEventFilter(this);
    fillList();
    if (model->rowCount() > 0) {
        const QModelIndex first = model->index(0, 0);
        m_ui->listView->setCurrentIndex(first);
        showDetails(first);
    }
}

PLXConfigForm::~PLXConfigForm() = default;

// The release is used rather than the press because the list has moved its current row by then.
// The event is only observed and still reaches the list.
bool PLXConfigForm::eventFilter(QObject* watched, QEvent* event)
{
    // Arrow keys move the current row without a click.
    if (watched == m_ui->listView && event->type() == QEvent::KeyRelease)
        showDetails(m_ui->listView->currentIndex());
    return QWidget::eventFilter(watched, event);
}

// The rows hold raw pointers, not copies, so each reload of the manager is followed by a call to
// this. Clearing the model also drops the view's current row.
void PLXConfigForm::fillList()
{
    model->clear();
    for (PLXSensorConf* conf : configManager.sensorConfigs()) {
        auto* item = new QStandardItem(configManager.sensorName(conf->address)
                                       + QStringLiteral(" #") + QString::number(conf->instance));
        item->setData(QVariant::fromValue(conf), kConfRole);
        item->setEditable(false);
        model->appendRow(item);
    }
}

PLXSensorConf* PLXConfigForm::confAt(const QModelIndex& index) const
{
    return index.isValid() ? index.data(kConfRole).value<PLXSensorConf*>() : nullptr;
}

// The combo is emptied before the row is checked, so an invalid index leaves no units to choose
// from.
void PLXConfigForm::showDetails(const QModelIndex& index)
{
    m_ui->comboBox->clear();
    const PLXSensorConf* conf = confAt(index);
    if (!conf)
        return;
    if (const PLXSensorDef* def = configManager.sensorDefs().value(conf->address, nullptr)) {
        for (const auto& [name, number] : def->units)
            m_ui->comboBox->addItem(name, number);
    }
    m_ui->lblSensorAddress->setText(QString::number(conf->address));
    m_ui->lblInstance->setText(QString::number(conf->instance));
    m_ui->lblUnitNum->setText(QString::number(conf->unitNum));
    // A unit number beyond the definition's units leaves the combo without a current entry.
    m_ui->comboBox->setCurrentIndex(conf->unitNum < m_ui->comboBox->count() ? conf->unitNum : -1);
}

void PLXConfigForm::on_listView_clicked(const QModelIndex& index)
{
    showDetails(index);
}

void PLXConfigForm::on_listView_entered(const QModelIndex& index)
{
    showDetails(index);
}

// activated fires only for a choice by the user, so the setCurrentIndex call in showDetails does
// not write anything. The position passed on is the same one showDetails derives from unitNum.
void PLXConfigForm::on_comboBox_activated(int index)
{
    const QModelIndex current = m_ui->listView->currentIndex();
    // After Delete config the combo still holds the last sensor's units, but no row is current.
    const PLXSensorConf* conf = confAt(current);
    if (!conf)
        return;
    // Kept as a plain number because the refill below invalidates the model index.
    const int row = current.row();
    if (!configManager.updateSensorConf(conf, index))
        QMessageBox::warning(this, windowTitle(),
                             tr("The unit could not be saved to %1.")
                                 .arg(QString::fromLatin1(PLXSensorConfigManager::kConfigPath)));
    // Runs after a failed save too, so the form goes back to what the manager reads rather than
    // showing the rejected choice.
    configManager.reload();
    fillList();
    const QModelIndex again = model->index(row, 0);
    showDetails(again);
    m_ui->listView->setCurrentIndex(again);
    // Gives the keyboard back to the list, so the arrow keys move on to the next sensor.
    m_ui->listView->setFocus(Qt::OtherFocusReason);
}

void PLXConfigForm::on_btnDeleteConfig_clicked()
{
    if (!configManager.removeConfigFile())
        QMessageBox::warning(this, windowTitle(),
                             tr("%1 could not be deleted.")
                                 .arg(QString::fromLatin1(PLXSensorConfigManager::kConfigPath)));
    configManager.reload();
    fillList();
}
