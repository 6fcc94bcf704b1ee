/*
 * Drives its own 14point7 reader from a port name field and start, stop and pause controls, and
 * appends the bytes of each dataRead signal to a text box as one line of hex.
 */
#include "extsources/ui/q14point7testerwindow.h"

#include "ui_q14point7testerwindow.h"

Q14Point7TesterWindow::Q14Point7TesterWindow(QWidget* parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::Q14Point7TesterWindow>())
{
    m_ui->setupUi(this);
    connect(&reader, &Q14Point7Reader::dataRead, this, &Q14Point7TesterWindow::onDataRead);
    connect(&reader, &Q14Point7Reader::error, this, &Q14Point7TesterWindow::onError);
}

Q14Point7TesterWindow::~Q14Point7TesterWindow() = default;

void Q14Point7TesterWindow::on_pushButton_2_clicked()
{
    // Everything but the port name stays at the reader's defaults.
    reader.setPortName(m_ui->editPortName->text());
    reader.start();
}

void Q14Point7TesterWindow::on_pushButton_clicked()
{
    reader.stop();
}

void Q14Point7TesterWindow::on_btnDataPauseApply_clicked()
{
    // Applies without restarting the reader; text that is no number gives 0.
    reader.setDataPause(m_ui->editDataPause->text().toInt(nullptr, 10));
}

void Q14Point7TesterWindow::onDataRead(QByteArray arr)
{
    m_ui->textEdit->append(QString::fromLatin1(arr.toHex()));
}

void Q14Point7TesterWindow::onError(QString err)
{
    // The reader has logged it; the window shows only data.
    Q_UNUSED(err);
}
