#pragma once

#include <QMutex>
#include <QStringList>
#include <QtMessageHandler>

namespace testsupport {

// Collects what reaches Qt's message channel (qDebug, qWarning, ...) from any thread while
// alive, and passes nothing on. One at a time.
class QtMessageCapture
{
public:
    QtMessageCapture();
    ~QtMessageCapture();
    QtMessageCapture(const QtMessageCapture&) = delete;
    QtMessageCapture& operator=(const QtMessageCapture&) = delete;

    QStringList messages() const;
    // The messages of that type, in arrival order.
    QStringList messages(QtMsgType type) const;

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text);

    mutable QMutex m_mutex;
    QList<QPair<QtMsgType, QString>> m_messages;
    QtMessageHandler m_previous = nullptr;
};

} // namespace testsupport
