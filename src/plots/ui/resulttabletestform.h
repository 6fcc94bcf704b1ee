#pragma once

#include <QWidget>

#include <memory>

class ResultTableView;

namespace Ui {
class ResultTableTestForm;
}

// A bare form around one result table, for trying the table on its own; no window opens it.
// GUI thread.
class ResultTableTestForm : public QWidget
{
    Q_OBJECT
public:
    explicit ResultTableTestForm(QWidget* parent = nullptr);
    ~ResultTableTestForm() override;

    ResultTableView* tableView() const;

private:
    std::unique_ptr<Ui::ResultTableTestForm> m_ui;
};
