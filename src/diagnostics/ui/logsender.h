#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

class LogUploader;
class QProgressDialog;
class QWidget;

// "Send logs...": lists the recorded logs, asks, sends them one after the other behind a
// progress dialog that can cancel, and sums up. GUI thread.
class LogSender : public QObject
{
    Q_OBJECT
public:
    struct Recording
    {
        std::function<bool()> isRecording;
        std::function<void()> stop;
    };

    // Boxes and the progress dialog open over window.
    LogSender(QWidget* window, Recording recording, QObject* parent = nullptr);

    // Does nothing while a sending runs.
    void send();
    bool isBusy() const;
    // Made on the first confirmed sending and kept.
    LogUploader* uploader() const { return m_uploader; }

    static QString logsFolder();

private:
    bool confirm(const QStringList& files, const QString& url);
    void start(const QStringList& files, const QString& url);
    void showSummary(int sent, int failed, const QStringList& failures);

    QPointer<QWidget> m_window;
    Recording m_recording;
    LogUploader* m_uploader = nullptr;
};
