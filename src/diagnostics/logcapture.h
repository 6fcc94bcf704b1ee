#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <log4cplus/appender.h>

// Turns every event of chosen loggers into one lineLogged signal, raising the loggers to DEBUG
// while attached. Lives on the thread that creates it (the GUI thread); events logged on other
// threads arrive there queued.
class LogCapture : public QObject
{
    Q_OBJECT

public:
    static constexpr char kPattern[] = "%D{%H:%M:%S,%q} [%t] %-5p %c: %m%n";
    static constexpr char kAppenderName[] = "capture";

    explicit LogCapture(QObject* parent = nullptr);
    ~LogCapture() override;

    // Detaches first. A logger whose dotted ancestor is also listed gets no appender of its
    // own: its events reach the ancestor's, so no line arrives twice.
    void attach(const QStringList& loggers);
    void detach();

    bool isAttached() const { return m_appender != nullptr; }
    QStringList attachedLoggers() const { return m_attached; }

signals:
    // One formatted event, without its line end.
    void lineLogged(QString line);

private:
    log4cplus::SharedAppenderPtr m_appender;
    QHash<QString, int> m_savedLevels;
    QStringList m_attached;
};
