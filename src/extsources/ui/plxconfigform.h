#pragma once

#include "extsources/plxsensorconfigmanager.h"

#include <QModelIndex>
#include <QWidget>

#include <memory>

class QStandardItemModel;

namespace Ui {
class PLXConfigForm;
}

// Lets the user choose the unit of every PLX sensor in the configuration file. Holds its own
// configuration manager; a running PLX source sees a choice through the file. GUI thread.
class PLXConfigForm : public QWidget
{
    Q_OBJECT
public:
    // The model's rows carry their PLXSensorConf* under this role.
    static constexpr int kConfRole = Qt::UserRole + 1;

    explicit PLXConfigForm(QWidget* parent = nullptr);
    ~PLXConfigForm() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void on_listView_clicked(const QModelIndex& index);
    void on_listView_entered(const QModelIndex& index);
    void on_comboBox_activated(int index);
    void on_btnDeleteConfig_clicked();

private:
    void fillList();
    void showDetails(const QModelIndex& index);
    PLXSensorConf* confAt(const QModelIndex& index) const;

    std::unique_ptr<Ui::PLXConfigForm> m_ui;
    PLXSensorConfigManager configManager;
    QStandardItemModel* model = nullptr;
};
