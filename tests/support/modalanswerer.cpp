#include "support/modalanswerer.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>

namespace testsupport {

ModalAnswerer::ModalAnswerer(Handler otherModal)
    : m_otherModal(std::move(otherModal))
{
    m_timer.setInterval(20);
    connect(&m_timer, &QTimer::timeout, this, &ModalAnswerer::poll);
    m_timer.start();
}

ModalAnswerer::~ModalAnswerer() = default;

QString ModalAnswerer::summary() const
{
    QStringList lines;
    for (const AnsweredBox& box : m_boxes)
        lines << QStringLiteral("%1 [%2]: %3")
                     .arg(box.warning ? "warning" : "info", box.title, box.text);
    return lines.join(QLatin1Char('\n'));
}

void ModalAnswerer::poll()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible())
        return;
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        m_boxes.append(
            { box->windowTitle(), box->text(),
              box->icon() == QMessageBox::Warning || box->icon() == QMessageBox::Critical });
        QAbstractButton* button
            = m_boxAnswer != QMessageBox::NoButton ? box->button(m_boxAnswer) : nullptr;
        if (!button)
            button = box->defaultButton();
        if (!button && !box->buttons().isEmpty())
            button = box->buttons().first();
        if (button)
            button->click();
        else
            box->close();
        return;
    }
    // A modal the handler left open is rejected on the next tick.
    if (modal == m_handled || !m_otherModal) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        m_handled = nullptr;
        return;
    }
    m_handled = modal;
    m_otherModal(modal);
}

} // namespace testsupport
