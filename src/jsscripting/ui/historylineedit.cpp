/*
 * Keeps the commands sent from a prompt and puts an older or newer one into the line when Up or
 * Down is pressed. Adding a command and replacing the list both end with the length cut and then
 * with browsing stopped. The browsing index counts back from the newest entry, so after a change
 * of the list it would stand for another command.
 */
#include "jsscripting/ui/historylineedit.h"

#include <QKeyEvent>

#include <algorithm>

HistoryLineEdit::HistoryLineEdit(QWidget* parent)
    : QLineEdit(parent)
{
}

void HistoryLineEdit::addHistory(const QString& command)
{
    if (command.isEmpty())
        return;
    if (m_history.isEmpty() || m_history.constLast() != command) {
        m_history.append(command);
        trimHistory();
    }
    stopBrowsing();
}

void HistoryLineEdit::setHistory(const QStringList& commands)
{
    m_history = commands;
    trimHistory();
    stopBrowsing();
}

void HistoryLineEdit::keyPressEvent(QKeyEvent* event)
{
    // Both keys are ours even with nothing to show, so the cursor never jumps to an end.
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        navigateHistory(event->key() == Qt::Key_Up ? 1 : -1);
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void HistoryLineEdit::navigateHistory(int step)
{
    if (m_history.isEmpty())
        return;
    if (step > 0 && m_historyIndex == -1)
        m_draft = text();
    const int count = static_cast<int>(m_history.size());
    m_historyIndex = std::clamp(m_historyIndex + step, -1, count - 1);
    // With three entries, index 0 reads position 2, the newest, and index 2 reads position 0, the
    // oldest; the clamp keeps further presses of Up there.
    setText(m_historyIndex < 0 ? m_draft : m_history.at(count - 1 - m_historyIndex));
    end(false);
}

void HistoryLineEdit::trimHistory()
{
    // With 203 entries and a limit of 200, the three at the front, the oldest, are erased.
    if (m_history.size() > kMaxHistory)
        m_history.erase(m_history.begin(), m_history.end() - kMaxHistory);
}

void HistoryLineEdit::stopBrowsing()
{
    m_historyIndex = -1;
    m_draft.clear();
}
