/*
 * Shows the configured inputs of Innovate devices as a list and lets the user change the input
 * type and unit of one. Each row carries a pointer to an InputConfigItem owned by m_items. A
 * choice in a combo copies that item, changes one field and goes through writeChange(), which
 * saves, reloads the configuration and rebuilds the list. Item pointers therefore hold only until
 * the next fillList(), and the code carries on with row numbers.
 */
#include "extsources/ui/innovateconfigform.h"

#include "ui_innovateconfigform.h"

#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"
#include "extsources/innovatemtsextconfig.h"

#include <QEvent>
#include <QMessageBox>
#include <QStandardItemModel>

#include <algorithm>

namespace {

constexpr char kLoggerName[] = "innovate";
// A pointer to the function, so each use calls it as logger().
constexpr auto logger = &fileLogger<kLoggerName>;

} // namespace

InnovateConfigForm::InnovateConfigForm(QWidget* parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::InnovateConfigForm>())
{
    m_ui->setupUi(this);
    m_model = new QStandardItemModel(this);
    m_ui->listView->setModel(m_model);
    m_config = InnovateMTSExtConfig::instance();
    // The configuration is a shared instance and has to be loaded before fillList() reads it.
    m_config->load();
    m_ui->listView->installEventFilter(this);
    fillList();
    // Without inputs no row is selected and no details are filled in.
    if (m_model->rowCount() > 0) {
        m_ui->listView->setCurrentIndex(m_model->index(0, 0));
        showDetails(0);
    }
}

InnovateConfigForm::~InnovateConfigForm() = default;

bool InnovateConfigForm::eventFilter(QObject* watched, QEvent* event)
{
    // Arrow keys move the current row without a click.
    if (watched == m_ui->listView && event->type() == QEvent::KeyRelease) {
        // On release the view has already handled the key press, so the current index is the new
        // row.
        if (const QModelIndex current = m_ui->listView->currentIndex(); current.isValid())
            showDetails(current.row());
    }
    return QWidget::eventFilter(watched, event);
}

void InnovateConfigForm::fillList()
{
    m_model->clear();
    // The rows point into this list, so they are cleared before it.
    m_items.clear();
    // The hash has no order of its own; sorted, the list stays put across reloads.
    QStringList prefixes = m_config->inputConfigs().keys();
    std::sort(prefixes.begin(), prefixes.end());
    for (const QString& prefix : prefixes) {
        const DeviceInputConfig* device = m_config->inputConfig(prefix);
        for (auto it = device->inputs.cbegin(); it != device->inputs.cend(); ++it) {
            // Each item has its own allocation, so the pointer stored in a row stays valid when
            // the vector grows.
            m_items.push_back(std::make_unique<InputConfigItem>(InputConfigItem{
                device->sensorPrefix, device->devType, it.key(), it->name, it->unitNum }));
            // Prefix "A" with channel 2 and input type "AFR" reads "A_2 (AFR)".
            auto* row = new QStandardItem(prefix + QLatin1Char('_') + QString::number(it.key())
                                          + QStringLiteral(" (") + it->name + QLatin1Char(')'));
            row->setData(QVariant::fromValue(m_items.back().get()), kItemRole);
            row->setEditable(false);
            m_model->appendRow(row);
        }
    }
}

// A row outside the model, -1 included, gives an invalid index and so null.
InputConfigItem* InnovateConfigForm::itemAt(int row) const
{
    const QModelIndex index = m_model->index(row, 0);
    return index.isValid() ? index.data(kItemRole).value<InputConfigItem*>() : nullptr;
}

void InnovateConfigForm::showDetails(int row)
{
    // Remembered first, because the combo slots apply a choice to this row.
    m_currentRow = row;
    m_ui->cmbInputType->clear();
    m_ui->cmbUnit->clear();
    const InputConfigItem* item = itemAt(row);
    if (!item)
        return;
    QStringList functions;
    if (const DeviceDef* def = m_config->deviceDef(item->devType))
        functions = def->functions.value(item->inputNumber);
    else
        KLOG_WARN(logger(), "DEF IS NULL !!");
    // Without a list for the channel the input keeps what it carries.
    if (functions.isEmpty())
        functions.append(item->inputType);
    for (const QString& function : functions)
        m_ui->cmbInputType->addItem(function, function);
    // A type missing from the channel's list gives -1, which leaves the combo without a selection.
    m_ui->cmbInputType->setCurrentIndex(m_ui->cmbInputType->findText(item->inputType));
    fillUnitsCombo(item->inputType, m_units.unitName(item->unitNum));
}

void InnovateConfigForm::fillUnitsCombo(const QString& inputType)
{
    m_ui->cmbUnit->clear();
    const SensorDef* def = m_config->sensorDef(inputType);
    if (!def)
        return;
    // Offers the whole group that the sensor's unit belongs to; when the group has none, the
    // sensor's own unit text is the one entry. An unknown input type leaves the combo empty.
    const QStringList units = UnitConverter::unitsOfGroup(m_units.unitGroup(def->unitNum));
    if (units.isEmpty() && !def->unit.isEmpty())
        m_ui->cmbUnit->addItem(def->unit);
    m_ui->cmbUnit->addItems(units);
}

void InnovateConfigForm::fillUnitsCombo(const QString& inputType, const QString& selUnit)
{
    fillUnitsCombo(inputType);
    // A unit that is not offered leaves the first entry selected.
    if (const int index = m_ui->cmbUnit->findText(selUnit); index >= 0)
        m_ui->cmbUnit->setCurrentIndex(index);
}

void InnovateConfigForm::on_listView_clicked(const QModelIndex& index)
{
    showDetails(index.row());
}

void InnovateConfigForm::on_listView_entered(const QModelIndex& index)
{
    showDetails(index.row());
}

void InnovateConfigForm::on_cmbInputType_textActivated(const QString& inputType)
{
    // After Delete config no row is current, and nothing is chosen for.
    if (!m_ui->listView->currentIndex().isValid())
        return;
    // The combos show the row last clicked or hovered, which need not be the current one.
    const int row = m_currentRow;
    const InputConfigItem* item = itemAt(row);
    if (!item)
        return;
    // A copy, because saving needs the old and the new state side by side.
    InputConfigItem changed = *item;
    changed.inputType = inputType;
    writeChange(*item, changed);
    // The item pointer is dead after writeChange(), so the details are fetched again by row
    // number.
    showDetails(row);
    selectRow(row);
}

void InnovateConfigForm::on_cmbUnit_textActivated(const QString& unit)
{
    const InputConfigItem* item = itemAt(m_currentRow);
    if (!item)
        return;
    InputConfigItem changed = *item;
    changed.unitNum = m_units.unitId(unit);
    writeChange(*item, changed);
    // The rebuilt list has lost its selection; the combos are not refilled here.
    selectRow(m_currentRow);
}

void InnovateConfigForm::on_btnDeleteConfig_clicked()
{
    m_config->announceInputConfigChange();
    // The reload and rebuilt list leave no current row, which on_cmbInputType_textActivated()
    // checks for.
    m_config->load();
    fillList();
}

// Reloads after a failed save too, so the list shows what the configuration holds and not the
// rejected change. Both the item reference and any pointer from itemAt() are invalid on return.
void InnovateConfigForm::writeChange(const InputConfigItem& item, const InputConfigItem& changed)
{
    if (!m_config->updateSensorConfg(item, changed))
        QMessageBox::warning(
            this, windowTitle(),
            tr("The change could not be saved to %1; the log says why.")
                .arg(QString::fromLatin1(InnovateMTSExtConfig::kInputConfigsPath)));
    // The items of the list go with the reload.
    m_config->load();
    fillList();
}

// Setting the index from code emits no click, so showDetails() does not run from here. The row
// number can be reused because a change touches neither the prefix nor the channel.
void InnovateConfigForm::selectRow(int row)
{
    m_ui->listView->setCurrentIndex(m_model->index(row, 0));
    m_ui->listView->setFocus(Qt::OtherFocusReason);
}
