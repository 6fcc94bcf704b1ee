#pragma once

#include <QWidget>

#include <memory>

class QTextEdit;

namespace Ui {
class JobValuesDisplayForm;
}

// A bare form around one text pane; its owner fills the pane. Lives on the GUI thread.
class JobValuesDisplayForm : public QWidget
{
    Q_OBJECT
public:
    explicit JobValuesDisplayForm(QWidget* parent = nullptr);
    ~JobValuesDisplayForm() override;

    QTextEdit* textEdit() const;

private:
    std::unique_ptr<Ui::JobValuesDisplayForm> m_ui;
};
