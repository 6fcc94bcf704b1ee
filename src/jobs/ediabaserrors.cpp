/*
 * Builds the one-line message a user sees for an EDIABAS error code. The code is first looked up
 * in a range table to form a symbolic id, then EDIABAS's own text and a hint for a few codes are
 * appended.
 */
#include "jobs/ediabaserrors.h"

namespace {

struct ErrorRange
{
    int first;
    int last;
    const char* prefix;
};

// Both ends are inclusive, and an id counts from `first`: 140 falls in 136 to 145, so it becomes
// 140 - 136 = 4, padded to "SYS-0004".
constexpr ErrorRange kRanges[] = {
    { 10, 19, "IFH" },
    { 120, 135, "API" },
    { 136, 145, "SYS" },
};

QString hintFor(int code)
{
    switch (code) {
    case 12:
        return QStringLiteral("The interface did not answer: check the cable / adapter, its COM "
                              "port and the interface set in EDIABAS.INI.");
    case 19:
        return QStringLiteral("The ECU did not answer: check ignition, that this ECU is fitted to "
                              "the car, and the job's argument.");
    case 126:
        return QStringLiteral("Access denied: there is no open EDIABAS session for this call. "
                              "EDIABAS has one session per program; the job runner, INPA, ADX "
                              "logging, Module Scan or ECU detect may hold it, or apiInit was not "
                              "done on the calling thread.");
    default:
        return {};
    }
}

} // namespace

QString ediabasErrorId(int code)
{
    for (const ErrorRange& r : kRanges) {
        if (code >= r.first && code <= r.last)
            return QStringLiteral("%1-%2")
                .arg(QLatin1String(r.prefix))
                .arg(code - r.first, 4, 10, QLatin1Char('0'));
    }
    return QStringLiteral("EDIABAS-%1").arg(code);
}

QString ediabasErrorMessage(int code, const QString& ediabasText)
{
    // Trimmed first, so that a padded "unknown error" is still recognised below and a blank text
    // counts as none.
    QString text = ediabasText.trimmed();
    // Some libraries answer every unmapped code with this; it tells the user nothing.
    if (text.compare(QLatin1String("unknown error"), Qt::CaseInsensitive) == 0)
        text.clear();
    const QString hint = hintFor(code);

    QString message = QStringLiteral("%1 (error %2)").arg(ediabasErrorId(code)).arg(code);
    if (!text.isEmpty())
        message += QStringLiteral(": ") + text;
    if (hint.isEmpty()) {
        if (text.isEmpty())
            message += QStringLiteral(": EDIABAS gave no text for this error.");
    } else {
        // The hint takes the colon itself when there is no text, as in "IFH-0002 (error 12): The
        // interface did not answer..."; after a text it follows as a new sentence.
        message += (text.isEmpty() ? QStringLiteral(": ") : QStringLiteral(". ")) + hint;
    }
    return message;
}
