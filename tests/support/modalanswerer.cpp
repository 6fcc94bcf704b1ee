/*
 * Polls the active modal widget every 20 ms, which works inside exec() because its nested event
 * loop still runs timers. A tick deals with one modal at most: the left-open check comes first,
 * then message boxes, then other modals. m_handled and m_handledBox remember by address what a
 * handler was given, and are cleared when that object is destroyed.
 */
#include "support/modalanswerer.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>

namespace testsupport {

void pressDefault(QMessageBox* box)
{
    QAbstractButton* button = box->defaultButton();
    if (!button && !box->buttons().isEmpty())
        button = box->buttons().first();
    if (button)
        button->click();
    else
        box->close();
}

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
    // One arg() call takes all three strings, so a "%1" inside a title or text is not replaced. A
    // line reads "warning [Title]: Text".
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
    if (m_leftOpen && m_leftOpen(modal))
        return;
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        if (m_boxHandler && box == m_handledBox)
            return;
        // Copied before any click or handler call, since either may destroy the box.
        m_boxes.append(
            { box->windowTitle(), box->text(),
              box->icon() == QMessageBox::Warning || box->icon() == QMessageBox::Critical });
        if (m_boxHandler) {
            // Set and hooked to destroyed before the handler runs, because the handler may delete
            // the box and would otherwise leave a stale address here.
            m_handledBox = box;
            connect(box, &QObject::destroyed, this, [this, box] {
                if (m_handledBox == box)
                    m_handledBox = nullptr;
            });
            const BoxHandler handler = m_boxHandler; // it may replace itself
            handler(box);
            return;
        }
        // button() gives null when the box does not offer m_answer, and the default is pressed
        // instead.
        QAbstractButton* button
            = m_answer != QMessageBox::NoButton ? box->button(m_answer) : nullptr;
        if (button)
            button->click();
        else
            pressDefault(box);
        return;
    }
    // A modal the handler left open is rejected on the next tick.
    if (modal == m_handled || !m_otherModal) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        // A modal that survives the rejection goes to the handler again on the next tick, if there
        // is one.
        m_handled = nullptr;
        return;
    }
    m_handled = modal;
    // A later modal may be built at the same address; it is not the one handled.
    connect(modal, &QObject::destroyed, this, [this, modal] {
        if (m_handled == modal)
            m_handled = nullptr;
    });
    m_otherModal(modal);
}

} // namespace testsupport
