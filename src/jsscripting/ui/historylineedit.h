#pragma once

#include <QLineEdit>
#include <QString>
#include <QStringList>

// A one-line prompt that keeps the commands sent from it, oldest first, and steps through them
// with Up (older) and Down (newer). Holds the list in memory only. GUI thread.
class HistoryLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    static constexpr int kMaxHistory = 200;

    explicit HistoryLineEdit(QWidget* parent = nullptr);

    // An empty command changes nothing; a repeat of the newest entry is not added again.
    void addHistory(const QString& command);
    // Taken as given, only cut to the newest kMaxHistory entries.
    void setHistory(const QStringList& commands);
    QStringList history() const { return m_history; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // +1: one entry older, -1: one entry newer.
    void navigateHistory(int step);
    void trimHistory();
    void stopBrowsing();

    QStringList m_history;
    int m_historyIndex = -1; // -1: not browsing; 0: the newest entry
    QString m_draft; // the text typed before browsing began
};
