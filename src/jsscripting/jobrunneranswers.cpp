/*
 * Turns one gateway reply into the two answer shapes scripts get, readable text and a JSON object.
 * Both functions test the state first and read the result sets only when it is kApiReady;
 * otherwise the reply's error text takes their place. They walk the sets alike, taking the numbers
 * from setNumbersInOrder and looking each one up in the reply, which they leave unchanged.
 */
#include "jsscripting/jobrunneranswers.h"

#include "diagnostics/logformat.h"
#include "jobs/ediabasapi.h"
#include "scripting/scriptinganswers.h"

#include <QJsonArray>
#include <QStringList>

QString jobAnswerText(const QString& ecu, const QString& jobName, int priority,
                      const EdiabasGateway::JobReply& reply, const log4cplus::Logger& logger)
{
    KLOG_DEBUG(logger, "runJob returned state=%d, resultSets=%d", reply.state,
               reply.results.size());
    // Filled before the state is tested, so a failed job's answer also names its ECU, job and
    // state.
    QStringList lines{
        QStringLiteral("ECU: %1").arg(ecu),
        QStringLiteral("Job: %1").arg(jobName),
        QStringLiteral("Priority: %1").arg(priority),
        QStringLiteral("EDIABAS state: %1").arg(reply.state),
    };
    if (reply.state == kApiReady) {
        KLOG_INFO(logger, "Job succeeded. Building result string from %d sets.",
                  reply.results.size());
        for (const int number : setNumbersInOrder(reply.results)) {
            // The iterator is dereferenced without a test against constEnd(), so each number must
            // be a key of this same container.
            const QList<CJobResult>& results = *reply.results.constFind(number);
            KLOG_DEBUG(logger, "Set %d contains %d results", number, results.size());
            lines << QStringLiteral("Set %1:").arg(number);
            for (const CJobResult& result : results) {
                const QString name = QString::fromStdString(result.name);
                KLOG_TRACE(logger, "  Result: %S = %S", name, result.text);
                // One arg() call takes both texts, so a "%2" inside a result name stays as it is;
                // chained calls would replace it with the value.
                lines << QStringLiteral("  %1=%2").arg(name, result.text);
            }
        }
    } else {
        KLOG_ERROR(logger, "Job failed. State=%d Error=%S", reply.state, reply.errorText);
        lines << QStringLiteral("ERROR: %1").arg(reply.errorText);
    }
    const QString answer = lines.join(QLatin1Char('\n'));
    KLOG_INFO(logger, "runJob finished, returning result string (%d chars)", answer.size());
    return answer;
}

QJsonObject jobAnswerObject(const QString& ecu, const QString& jobName, const QString& params,
                            const EdiabasGateway::JobReply& reply, const log4cplus::Logger& logger)
{
    QJsonObject answer{
        { QStringLiteral("ecu"), ecu },
        { QStringLiteral("jobName"), jobName },
        { QStringLiteral("params"), params },
        { QStringLiteral("state"), reply.state },
        { QStringLiteral("stateName"),
          reply.state == kApiReady ? QStringLiteral("APIREADY")
                                   : QStringLiteral("ERROR_%1").arg(reply.state) },
    };
    if (reply.state != kApiReady) {
        KLOG_ERROR(logger, "execJob failed. State=%d Error=%S", reply.state, reply.errorText);
        answer.insert(QStringLiteral("error"), reply.errorText);
        return answer;
    }

    QJsonArray sets;
    qsizetype total = 0;
    for (const int number : setNumbersInOrder(reply.results)) {
        const QList<CJobResult>& results = *reply.results.constFind(number);
        KLOG_DEBUG(logger, "execJob set %d contains %d results", number, results.size());
        QJsonArray objects;
        for (const CJobResult& result : results) {
            // insert() replaces a member of the same key, so the two values set below win over any
            // that jobResultJson put there.
            QJsonObject object = jobResultJson(result);
            object.insert(QStringLiteral("displayName"),
                          QString::fromStdString(result.displayName));
            object.insert(QStringLiteral("typeInt"), result.format);
            objects.append(object);
        }
        // Sums over all sets: two sets of 3 and 5 results give setCount 2 and totalResults 8. A
        // set without results still adds one to setCount.
        total += results.size();
        sets.append(QJsonObject{
            { QStringLiteral("setNumber"), number },
            { QStringLiteral("results"), objects },
            { QStringLiteral("resultCount"), results.size() },
        });
    }
    answer.insert(QStringLiteral("sets"), sets);
    answer.insert(QStringLiteral("setCount"), sets.size());
    answer.insert(QStringLiteral("totalResults"), total);
    KLOG_INFO(logger, "execJob succeeded. Sets=%d TotalResults=%d", sets.size(), total);
    return answer;
}
