#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class LogRecorder;
class QLabel;
class QStatusBar;
class QWidget;

// Records the ADX serial traffic into "logs/adx_<date>.log" for sending to the developers, with a
// red note in the status bar while it runs. GUI thread; its destruction ends a running recording.
class AdxLogRecording : public QObject
{
    Q_OBJECT
public:
    static constexpr int kSavedMessageMs = 10000;

    // Boxes open over boxParent; the note goes into statusBar (either may be null). The clock
    // names the files; tests pass a fixed one.
    AdxLogRecording(QStatusBar* statusBar, QWidget* boxParent,
                    std::function<QDateTime()> clock = {}, QObject* parent = nullptr);
    ~AdxLogRecording() override;

    // Switching on twice keeps the one recording.
    void setRecording(bool on);
    bool isRecording() const;
    // The current or last recording's file.
    QString filePath() const;

    // Lines joined by a line feed, ending with one: the program, the start, the system and every
    // definition of the ADX folder.
    static QString header(const QString& adxFolder);

    static QStringList loggers();

private:
    QPointer<QStatusBar> m_statusBar;
    QPointer<QWidget> m_boxParent;
    std::unique_ptr<LogRecorder> m_recorder;
    QPointer<QLabel> m_label;
};
