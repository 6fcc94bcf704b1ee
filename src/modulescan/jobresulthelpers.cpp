/*
 * Looks up values in the result sets of a job and renders jobs, results and statuses as plain
 * ASCII for the log. Lookups go through the ascending list of data set numbers, with set 0 as the
 * fallback. Log output is built from logText, which replaces characters one by one and cuts the
 * result, so line breaks inside a value cannot split a log line.
 */
#include "modulescan/jobresulthelpers.h"

#include <QByteArray>

#include <algorithm>
#include <string_view>

namespace {

constexpr int kDescribeMaxLen = 200;

struct Spelling
{
    char32_t character;
    const char* ascii;
};

constexpr Spelling kSpellings[] = {
    { U'\u00B0', "deg" }, { U'\u00C4', "Ae" }, { U'\u00D6', "Oe" }, { U'\u00DC', "Ue" },
    { U'\u00E4', "ae" },  { U'\u00F6', "oe" }, { U'\u00FC', "ue" }, { U'\u00DF', "ss" },
    { U'\t', " " },       { U'\n', " " },      { U'\r', " " },
};

// One character may add up to three. Only tab, line feed and carriage return become blanks; other
// control characters fall through to "?".
void appendAscii(QString& out, char32_t c)
{
    for (const Spelling& s : kSpellings) {
        if (s.character == c) {
            out += QLatin1String(s.ascii);
            return;
        }
    }
    out += (c >= 32 && c <= 126) ? QLatin1Char(static_cast<char>(c)) : QLatin1Char('?');
}

} // namespace

QList<int> resultSetNumbers(const ResultSets& sets)
{
    QList<int> numbers;
    for (auto it = sets.cbegin(); it != sets.cend(); ++it) {
        if (it.key() > 0)
            numbers.append(it.key());
    }
    // Sorted here so that firstResultText tries the sets in ascending order whatever order the
    // container has.
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

QString resultText(const ResultSets& sets, int set, const QString& name)
{
    const auto it = sets.constFind(set);
    if (it == sets.cend())
        return {};
    const QByteArray key = name.toUtf8();
    // The view points into key, which therefore has to stay alive through the loop. The match is
    // exact and includes case.
    const std::string_view wanted(key.constData(), static_cast<size_t>(key.size()));
    for (const CJobResult& r : it.value()) {
        if (r.name == wanted)
            return r.text;
    }
    return {};
}

QString firstResultText(const ResultSets& sets, const QString& name)
{
    for (const int set : resultSetNumbers(sets)) {
        // Blank values are passed over: with " " in set 1 and "42" in set 2 the result is "42".
        const QString text = resultText(sets, set, name).trimmed();
        if (!text.isEmpty())
            return text;
    }
    return resultText(sets, 0, name).trimmed();
}

// maxLen applies to each name and each value separately, not to the whole line.
QStringList dumpResultSets(const ResultSets& sets, int maxLen)
{
    QList<int> numbers = sets.keys();
    std::sort(numbers.begin(), numbers.end());
    QStringList lines;
    lines.reserve(numbers.size());
    for (const int set : numbers) {
        QStringList items;
        for (const CJobResult& r : sets.value(set)) {
            // Names come from EDIABAS as well, so they are made safe like the values.
            items << logText(QString::fromStdString(r.name), maxLen) + QLatin1Char('=')
                    + logText(r.text, maxLen);
        }
        // The items go in last because they may contain text such as "%1", which a later arg()
        // would replace; the set number is only digits.
        lines << QStringLiteral("set %1: %2")
                     .arg(set)
                     .arg(items.isEmpty() ? QStringLiteral("(empty)")
                                          : items.join(QStringLiteral(" | ")));
    }
    return lines;
}

// Each part has its own limit of 200 plus "...", so the whole is at most 612 characters long.
QString describeJob(const QString& sgbd, const QString& job, const QString& args)
{
    return logText(sgbd, kDescribeMaxLen) + QLatin1Char('/') + logText(job, kDescribeMaxLen)
        + QLatin1Char('(') + logText(args, kDescribeMaxLen) + QLatin1Char(')');
}

QString logText(const QString& text, int maxLen)
{
    // A negative limit counts as 0, where any non-empty text comes out as just "...".
    const qsizetype limit = std::max(maxLen, 0);
    QString out;
    out.reserve(std::min(text.size(), limit) + 3);
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text.at(i).unicode();
        // A character beyond the basic plane is one character, so it becomes one "?".
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        appendAscii(out, c);
        // Tested after appending, since a spelt-out letter can overshoot: with a limit of 4,
        // "abcä" grows to "abcae" and is cut to "abca...". Text that exactly reaches the limit is
        // marked too, so "abcd" gives "abcd...".
        if (out.size() >= limit) {
            out.truncate(limit);
            out += QLatin1String("...");
            return out;
        }
    }
    return out;
}

QString logValue(const QString& text)
{
    constexpr int kValueMaxLen = 200;
    return logText(text, kValueMaxLen);
}

QString jobStatusName(JobOutcome::Status status)
{
    switch (status) {
    case JobOutcome::OK:
        return QStringLiteral("OK");
    case JobOutcome::ERROR:
        return QStringLiteral("ERROR");
    case JobOutcome::TIMEOUT:
        return QStringLiteral("TIMEOUT");
    case JobOutcome::CANCELLED:
        return QStringLiteral("CANCELLED");
    }
    // Reached only by a value outside the enum. With no default label, compilers that check
    // switches can report a status added without a name.
    return {};
}
