/*
 * Builds the JSON envelopes that scripting operations answer with. okResult and errorResult wrap a
 * payload or a text code, while apiErrorResult carries an integer code and keeps the payload
 * beside the error. The answers made from a gateway reply pick their form by its state:
 * execJobAnswer takes only kApiReady as success, whereas stateCheckedResult and apiStateAnswer
 * fail only on kApiError. Result sets go from the reply's hash through setNumbersInOrder,
 * resultsJson and jobResultJson into the answer.
 */
#include "scripting/scriptinganswers.h"

#include "jobs/ediabasapi.h"
#include "jobs/ediabaserrors.h"
#include "scripting/scriptingerrorcodes.h"

#include <QJsonArray>

#include <algorithm>

namespace {

QJsonObject apiErrorResult(int code, const QString& message, const QJsonObject& result)
{
    return QJsonObject{
        { QStringLiteral("ok"), false },
        { QStringLiteral("error"),
          QJsonObject{ { QStringLiteral("code"), code },
                       { QStringLiteral("message"), message },
                       { QStringLiteral("state"), apiStateName(kApiError) } } },
        { QStringLiteral("result"), result },
    };
}

QJsonArray resultsJson(const QList<CJobResult>& results)
{
    QJsonArray array;
    for (const CJobResult& r : results)
        array.append(jobResultJson(r));
    return array;
}

QJsonArray setsJson(const ResultList& sets)
{
    QJsonArray array;
    for (const int number : setNumbersInOrder(sets)) {
        // Each entry names its set, because array position and set number can differ: sets 0 and 2
        // become elements 0 and 1.
        array.append(QJsonObject{
            { QStringLiteral("setNumber"), number },
            { QStringLiteral("results"), resultsJson(sets.value(number)) },
        });
    }
    return array;
}

} // namespace

QList<int> setNumbersInOrder(const ResultList& sets)
{
    QList<int> numbers = sets.keys();
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

QJsonObject jobResultJson(const CJobResult& result)
{
    // Values stay the text EDIABAS gave: callers must not see a real rounded by JSON.
    return QJsonObject{
        { QStringLiteral("name"), QString::fromStdString(result.name) },
        { QStringLiteral("value"), result.text },
        { QStringLiteral("type"), QString::fromStdString(result.formatName) },
        { QStringLiteral("unit"), QString::fromStdString(result.unit) },
    };
}

QJsonObject okResult(const QJsonObject& result)
{
    return QJsonObject{ { QStringLiteral("ok"), true }, { QStringLiteral("result"), result } };
}

QJsonObject errorResult(const QString& code, const QString& message)
{
    return QJsonObject{
        { QStringLiteral("ok"), false },
        { QStringLiteral("error"),
          QJsonObject{ { QStringLiteral("code"), code }, { QStringLiteral("message"), message } } },
    };
}

QString apiStateName(int state)
{
    switch (state) {
    case kApiBusy:
        return QStringLiteral("APIBUSY");
    case kApiReady:
        return QStringLiteral("APIREADY");
    case kApiBreak:
        return QStringLiteral("APIBREAK");
    case kApiError:
        return QStringLiteral("APIERROR");
    default:
        // An unlisted state keeps its number in the text, so 9 gives "UNKNOWN_9" and the caller
        // can still report it.
        return QStringLiteral("UNKNOWN_%1").arg(state);
    }
}

QJsonObject stateCheckedResult(const QJsonObject& result)
{
    // The state is fetched here, so call this after the operation whose outcome it should reflect;
    // asked earlier, it would miss an error the operation caused.
    return stateCheckedResult(result, EdiabasGateway::state());
}

QJsonObject stateCheckedResult(const QJsonObject& result, const EdiabasGateway::JobReply& state)
{
    if (state.state != kApiError)
        return okResult(result);
    // The text that came with the reply wins; only an empty one is replaced by a message looked up
    // from the code.
    const QString message
        = state.errorText.isEmpty() ? ediabasErrorMessage(state.code, QString()) : state.errorText;
    return apiErrorResult(state.code, message, result);
}

QJsonObject execJobAnswer(const QString& ecu, const QString& jobName, const QString& params,
                          const EdiabasGateway::JobReply& reply)
{
    // These fields go into both outcomes, so a caller can tell from a failure which job ran and
    // with which parameters.
    QJsonObject result{
        { QStringLiteral("ecu"), ecu },
        { QStringLiteral("jobName"), jobName },
        { QStringLiteral("params"), params },
        { QStringLiteral("apiState"), reply.state },
        { QStringLiteral("apiStateName"), apiStateName(reply.state) },
    };
    // Busy and break count as failures here just like the error state: the caller expects a
    // finished job, and only a ready one has its sets listed.
    if (reply.state == kApiReady) {
        const QJsonArray sets = setsJson(reply.results);
        result.insert(QStringLiteral("sets"), sets);
        result.insert(QStringLiteral("setCount"), sets.size());
        return okResult(result);
    }

    result.insert(QStringLiteral("apiErrorCode"), reply.code);
    result.insert(QStringLiteral("apiErrorText"), reply.errorText);
    // Unlike apiErrorResult, "code" is the text constant here and the integer EDIABAS code moves
    // to "apiErrorCode", so callers can branch on one fixed string for failed jobs.
    return QJsonObject{
        { QStringLiteral("ok"), false },
        { QStringLiteral("error"),
          QJsonObject{
              { QStringLiteral("code"), QString::fromLatin1(ScriptingErrorCodes::kEdiabasError) },
              { QStringLiteral("message"), reply.errorText },
              { QStringLiteral("apiErrorCode"), reply.code },
              { QStringLiteral("state"), apiStateName(reply.state) } } },
        { QStringLiteral("result"), result },
    };
}

QJsonObject apiStateAnswer(const EdiabasGateway::JobReply& reply)
{
    const QJsonObject result{
        { QStringLiteral("state"), reply.state },
        { QStringLiteral("stateName"), apiStateName(reply.state) },
        { QStringLiteral("errorCode"), reply.code },
        { QStringLiteral("errorText"), reply.errorText },
        { QStringLiteral("isReady"), reply.state == kApiReady },
        { QStringLiteral("sessionOpen"), reply.sessionOpen },
    };
    // Busy and break still answer ok, since the query itself worked; callers that need a ready
    // EDIABAS must look at "isReady".
    if (reply.state != kApiError)
        return okResult(result);
    const QString message = reply.errorText.isEmpty()
        ? QStringLiteral("EDIABAS is in APIERROR state (no error text)")
        : reply.errorText;
    return apiErrorResult(reply.code, message, result);
}
