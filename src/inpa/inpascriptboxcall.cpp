/*
 * Hands one answer from whichever thread gives it first to the thread blocked in waitForAnswer,
 * through an optional result guarded by a mutex.
 */
#include "inpa/inpascriptboxcall.h"

#include <QMutexLocker>

InpaScriptBoxCall::InpaScriptBoxCall(const QString& title, const QString& text, bool info)
    : title(title)
    , text(text)
    , info(info)
{
}

bool InpaScriptBoxCall::answer(int result)
{
    QMutexLocker lock(&m_mutex);
    if (m_result)
        return false;
    m_result = result;
    m_answered.wakeAll();
    return true;
}

bool InpaScriptBoxCall::isAnswered() const
{
    QMutexLocker lock(&m_mutex);
    return m_result.has_value();
}

int InpaScriptBoxCall::waitForAnswer()
{
    QMutexLocker lock(&m_mutex);
    // A loop, as a wait condition may wake without an answer. An answer given earlier is returned
    // without waiting.
    while (!m_result)
        m_answered.wait(&m_mutex);
    return *m_result;
}
