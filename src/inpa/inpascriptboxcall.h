#pragma once

#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <optional>

// One script message box that the INPA runner thread asks for and waits on, answered by the box
// on the GUI thread or, without a box, by the runner's owner when it stops the script or the
// thread. The first answer counts. Any thread.
class InpaScriptBoxCall
{
public:
    // The answers besides an F-key number 1 to 20.
    static constexpr int kClosed = 0;
    static constexpr int kStop = -1;

    InpaScriptBoxCall(const QString& title, const QString& text, bool info);

    InpaScriptBoxCall(const InpaScriptBoxCall&) = delete;
    InpaScriptBoxCall& operator=(const InpaScriptBoxCall&) = delete;

    // False when an answer came first.
    bool answer(int result);
    bool isAnswered() const;
    // Blocks until the call is answered.
    int waitForAnswer();

    const QString title;
    const QString text;
    const bool info;

private:
    mutable QMutex m_mutex;
    QWaitCondition m_answered;
    std::optional<int> m_result;
};
