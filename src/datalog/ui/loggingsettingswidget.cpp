/*
 * Shows a LoggingSettings record in form controls and copies the controls back into it.
 * applySettings carries the record to the controls and updateSettings carries it back. A change by
 * the user runs through onSettingChanged, which updates the record and then emits settingsChanged.
 * The updating flag keeps the controls' own change signals from taking that path while the code
 * fills them. Storage is touched in loadSettings and saveSettings.
 */
#include "datalog/ui/loggingsettingswidget.h"

#include "ui_loggingsettingswidget.h"

#include <QDir>
#include <QFileDialog>

namespace {

// Keeps the old value when the combo box shows no entry (a stored index out of range).
void readIndex(const QComboBox* combo, int& field)
{
    if (combo->currentIndex() >= 0)
        field = combo->currentIndex();
}

void fill(QComboBox* combo, const QStringList& entries)
{
    for (int i = 0; i < entries.size(); ++i)
        combo->addItem(entries.at(i), i);
}

} // namespace

LoggingSettingsWidget::LoggingSettingsWidget(QWidget* parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::LoggingSettingsWidget>())
{
    m_ui->setupUi(this);
    m_ui->chkImmediateStart->setToolTip(
        tr("If checked logging will start immediately when car is connected ") + QLatin1Char('\n')
        + tr("i.e. the result value from job does not contain error"));
    // The position of an entry is the value kept in the record, so Tab in the separator list is
    // stored as 2. Reordering or inserting entries would change what saved settings mean.
    fill(m_ui->cmdTimeFormat,
         { tr("Milliseconds"), tr("Time in seconds"), tr("Current time"),
           tr("System time milliseconds") });
    fill(m_ui->cmbCSVSep, { tr("Semi-colon"), tr("Comma"), tr("Tab") });
    fill(m_ui->cmdParamDisplay, { tr("Original"), tr("Translated"), tr("Result name") });

    // These connections exist before loadSettings runs below, so the updating flag has to hold
    // back the signals of that first filling.
    for (QCheckBox* box : { m_ui->chkComma, m_ui->chkFillCols, m_ui->chkMarker, m_ui->chkColUnit,
                            m_ui->chkImmediateStart })
        connect(box, &QCheckBox::toggled, this, &LoggingSettingsWidget::onSettingChanged);
    for (QComboBox* combo : { m_ui->cmdTimeFormat, m_ui->cmbCSVSep, m_ui->cmdParamDisplay })
        connect(combo, &QComboBox::currentIndexChanged, this,
                &LoggingSettingsWidget::onSettingChanged);
    connect(m_ui->txtLogFIle, &QLineEdit::textChanged, this,
            &LoggingSettingsWidget::onSettingChanged);
    connect(m_ui->cmbPrefix, &QComboBox::currentTextChanged, this,
            &LoggingSettingsWidget::onSettingChanged);

    // The column-text choice is kept in the record but not offered.
    m_ui->widget_3->hide();
    // Comes last, when the combo boxes have their entries; an index set on an empty box would
    // select nothing.
    loadSettings();
}

LoggingSettingsWidget::~LoggingSettingsWidget() = default;

void LoggingSettingsWidget::loadSettings()
{
    settings.load();
    // The earlier value is restored instead of false, so the flag stays set when applySettings
    // returns into loadSettings.
    const bool wasUpdating = updating;
    // Clearing and filling the prefix box changes its text. Without the flag onSettingChanged
    // would copy that passing text over the record just loaded.
    updating = true;
    m_ui->cmbPrefix->clear();
    // The stored prefix may be a comma-separated list, and empty parts are dropped: "a,,b" gives
    // the entries a and b.
    for (const QString& part : settings.logfileprefix.split(QLatin1Char(','), Qt::SkipEmptyParts))
        m_ui->cmbPrefix->addItem(part);
    applySettings();
    updating = wasUpdating;
}

void LoggingSettingsWidget::setSettings(const LoggingSettings& record)
{
    settings = record;
    applySettings();
}

bool LoggingSettingsWidget::saveSettings()
{
    // The controls are read once more before writing, so what they show wins over values set
    // directly in the record.
    updateSettings();
    return settings.save();
}

void LoggingSettingsWidget::applySettings()
{
    const bool wasUpdating = updating;
    updating = true;
    // This blocks the page's own settingsChanged. The child controls still emit, and the updating
    // flag stops those calls in onSettingChanged.
    const bool wasBlocked = blockSignals(true);
    m_ui->cmdTimeFormat->setCurrentIndex(settings.timeformat);
    m_ui->cmbCSVSep->setCurrentIndex(settings.CSVSeparator);
    m_ui->cmdParamDisplay->setCurrentIndex(settings.resultFormat);
    m_ui->txtLogFIle->setText(settings.logfilepath);
    m_ui->chkColUnit->setChecked(settings.colUnits);
    m_ui->chkComma->setChecked(settings.commaAsDecimalSeparator);
    m_ui->chkFillCols->setChecked(settings.fillAllColumns);
    m_ui->chkMarker->setChecked(settings.enableMarkers);
    m_ui->chkImmediateStart->setChecked(settings.startImmediately);
    if (!settings.logfileprefix.isEmpty())
        m_ui->cmbPrefix->setCurrentText(settings.logfileprefix);
    blockSignals(wasBlocked);
    updating = wasUpdating;
}

void LoggingSettingsWidget::updateSettings()
{
    readIndex(m_ui->cmdTimeFormat, settings.timeformat);
    readIndex(m_ui->cmbCSVSep, settings.CSVSeparator);
    readIndex(m_ui->cmdParamDisplay, settings.resultFormat);
    settings.logfilepath = m_ui->txtLogFIle->text();
    settings.logfileprefix = m_ui->cmbPrefix->currentText();
    settings.colUnits = m_ui->chkColUnit->isChecked();
    settings.commaAsDecimalSeparator = m_ui->chkComma->isChecked();
    settings.fillAllColumns = m_ui->chkFillCols->isChecked();
    settings.enableMarkers = m_ui->chkMarker->isChecked();
    settings.startImmediately = m_ui->chkImmediateStart->isChecked();
}

void LoggingSettingsWidget::onSettingChanged()
{
    if (updating)
        return;
    // The record is brought up to date before the signal, because a connected slot reads settings
    // directly.
    updateSettings();
    emit settingsChanged();
}

// No connect call names this slot. setupUi connects it through its on_object_signal name, so
// renaming it or the button cuts the link.
void LoggingSettingsWidget::on_pushButton_2_clicked()
{
    QFileDialog dialog(this);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QStringList chosen = dialog.selectedFiles();
    // Setting the text emits textChanged, which leads to onSettingChanged; the record needs no
    // separate update here.
    if (!chosen.isEmpty())
        m_ui->txtLogFIle->setText(QDir::toNativeSeparators(chosen.first()));
}
