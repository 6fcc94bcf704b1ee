#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

// Stands in a tool's place while the tool is being built: a centred text over a busy bar.
// Deletes itself when closed. GUI thread.
class LoadingPlaceholder : public QWidget
{
    Q_OBJECT
public:
    explicit LoadingPlaceholder(const QString& text, QWidget* parent = nullptr);

    QString text() const;

private:
    QLabel* m_label;
    QProgressBar* m_busy;
};
