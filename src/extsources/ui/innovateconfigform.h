#pragma once

#include "extsources/inputconfigitem.h"
#include "extsources/unitconverter.h"

#include <QMetaType>
#include <QModelIndex>
#include <QWidget>

#include <memory>
#include <vector>

class InnovateMTSExtConfig;
class QStandardItemModel;

namespace Ui {
class InnovateConfigForm;
}

// Lets the user choose the sensor function and the unit of every input of every Innovate MTS
// device in the input configuration. Edits the process-wide configuration, which writes the
// file and tells the running Innovate source; reloads it after every change. GUI thread.
class InnovateConfigForm : public QWidget
{
    Q_OBJECT
public:
    // The model's rows carry their InputConfigItem* under this role.
    static constexpr int kItemRole = Qt::UserRole + 1;

    explicit InnovateConfigForm(QWidget* parent = nullptr);
    ~InnovateConfigForm() override;

public slots:
    // The units offered for the function's unit group, or the definition's own unit text when
    // the group offers none; nothing for a function without a definition.
    void fillUnitsCombo(const QString& inputType);
    // The same, with selUnit current when offered, else the first entry.
    void fillUnitsCombo(const QString& inputType, const QString& selUnit);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void on_listView_clicked(const QModelIndex& index);
    void on_listView_entered(const QModelIndex& index);
    void on_cmbInputType_textActivated(const QString& inputType);
    void on_cmbUnit_textActivated(const QString& unit);
    void on_btnDeleteConfig_clicked();

private:
    void fillList();
    void showDetails(int row);
    InputConfigItem* itemAt(int row) const;
    void writeChange(const InputConfigItem& item, const InputConfigItem& changed);
    void selectRow(int row);

    std::unique_ptr<Ui::InnovateConfigForm> m_ui;
    UnitConverter m_units;
    QStandardItemModel* m_model = nullptr;
    InnovateMTSExtConfig* m_config = nullptr;
    // The row whose details the combos show.
    int m_currentRow = -1;
    // What the rows point to; replaced at each refill.
    std::vector<std::unique_ptr<InputConfigItem>> m_items;
};

Q_DECLARE_METATYPE(InputConfigItem*)
