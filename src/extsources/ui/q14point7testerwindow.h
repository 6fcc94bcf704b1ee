#pragma once

#include "extsources/q14point7reader.h"

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <memory>

namespace Ui {
class Q14Point7TesterWindow;
}

// Runs a 14point7 SLC reader of its own and shows every answer as a line of hex, to check a
// controller without a plot. GUI thread.
class Q14Point7TesterWindow : public QWidget
{
    Q_OBJECT
public:
    explicit Q14Point7TesterWindow(QWidget* parent = nullptr);
    ~Q14Point7TesterWindow() override;

private slots:
    void on_pushButton_2_clicked();
    void on_pushButton_clicked();
    void on_btnDataPauseApply_clicked();
    void onDataRead(QByteArray arr);
    void onError(QString err);

private:
    std::unique_ptr<Ui::Q14Point7TesterWindow> m_ui;
    Q14Point7Reader reader;
};
