#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class FontSelectionDialog;
}

// Small font picker of the main window; lives on the GUI thread. It writes no settings:
// acceptance means the caller should store and apply selectedFamily() and selectedSize().
class FontSelectionDialog : public QDialog
{
    Q_OBJECT
public:
    explicit FontSelectionDialog(QWidget* parent = nullptr);
    ~FontSelectionDialog() override;

    QString selectedFamily() const;
    int selectedSize() const;

public slots:
    void updatePreview();

private:
    std::unique_ptr<Ui::FontSelectionDialog> m_ui;
};
