#include "support/standinsession.h"

#include "jobs/ediabasapi.h"

#include <QElapsedTimer>

namespace testsupport {

StandinSession::StandinSession(const QByteArray& description, const QByteArray& kovraIni)
{
    if (!isValid())
        return;
    if (!m_work.isValid()) {
        setError(QStringLiteral("cannot make a working folder"));
        return;
    }
    if (!kovraIni.isEmpty() && m_work.writeFile(QStringLiteral("kovra.ini"), kovraIni).isEmpty()) {
        setError(QStringLiteral("cannot write kovra.ini in %1").arg(m_work.path()));
        return;
    }
    QString bindError;
    if (!bind(&bindError)) {
        setError(QStringLiteral("cannot bind %1: %2").arg(path(), bindError));
        return;
    }
    // The description needs the library bound already, and the reason for a refusal is read from
    // that same instance.
    if (!useDescription(description))
        setError(QStringLiteral("the stand-in refused the description: %1")
                     .arg(lastArgument("loadError")));
}

int runJobToEnd(const char* ecu, const char* job, const char* parameters, int maxPolls)
{
    apiJob(ecu, job, parameters, "");
    int state = apiState();
    // The state call above is not counted: with maxPolls 3, a job that stays busy is asked four
    // times and kApiBusy is returned.
    for (int i = 0; state == kApiBusy && i < maxPolls; ++i)
        state = apiState();
    return state;
}

QList<qint64> firstStateTimes(const char* ecu, const char* job, int runs)
{
    QList<qint64> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        apiJob(ecu, job, "", "");
        // The condition is evaluated first, so the elapsed time includes the state call.
        times << (apiState() == kApiReady ? clock.elapsed() : -1);
    }
    return times;
}

} // namespace testsupport
