/*
 * Maps a run's results to fixed positions in a list of names and writes them as a JSON array. The
 * list is first extended with names it lacks, then the encoder places each result in the slot of
 * its name and prints the slots in order. Both steps find positions through the same look-up,
 * which profits from results arriving in list order. Numbers are printed without regard to the
 * locale, so equal values give equal text.
 */
#include "jobdb/jobvalues.h"

#include "jobs/cjob.h"

#include <QByteArrayView>
#include <QVarLengthArray>

#include <charconv>
#include <cmath>

namespace {

// Runs mostly carry their results in the order of the names, so the slot at hint is tried first.
QByteArrayView nameOf(const CJobResult& result)
{
    return QByteArrayView(result.name.data(), qsizetype(result.name.size()));
}

// An integer of up to 64 bits needs at most 20 characters, so the buffer suffices and "null" is
// only a fallback that keeps the array valid.
template<typename T> void appendNumber(QByteArray& out, T value)
{
    char buffer[32];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec == std::errc())
        out.append(buffer, end - buffer);
    else
        out.append("null");
}

// Fifteen significant digits as "%.15g" prints them in the C locale, whatever the process locale.
void appendReal(QByteArray& out, double value)
{
    if (!std::isfinite(value)) {
        out.append("null"); // nan and inf are no JSON numbers; readers take null as 0
        return;
    }
    // The longest output, such as "-1.23456789012345e-308", has 22 characters. Fifteen digits also
    // hide binary rounding: 0.1 + 0.2 is written as 0.3.
    char buffer[32];
    const auto [end, ec]
        = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    if (ec == std::errc())
        out.append(buffer, end - buffer);
    else
        out.append("null");
}

// Works on the UTF-8 bytes. Each byte of a multi-byte character is 0x80 or above, so none can be
// mistaken for a quote, a backslash or a control character, and they are copied unchanged.
void appendString(QByteArray& out, const QString& text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    const QByteArray utf8 = text.toUtf8();
    out.append('"');
    for (const char c : utf8) {
        switch (c) {
        // A NUL ends the text. The closing quote is written here because the return skips the one
        // after the loop.
        case '\0':
            out.append('"');
            return;
        case '\b':
            out.append("\\b");
            break;
        case '\t':
            out.append("\\t");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\f':
            out.append("\\f");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                // A raw control character would make the whole array invalid JSON.
                const char escape[] = { '\\', 'u', '0', '0', kHex[(c >> 4) & 0xf], kHex[c & 0xf] };
                out.append(escape, sizeof escape);
            } else {
                out.append(c);
            }
        }
    }
    out.append('"');
}

// Numeric formats are written bare, any other format as its quoted text. A character value is
// written as its code, so 'A' gives 65.
void appendValue(QByteArray& out, const CJobResult& result)
{
    switch (result.format) {
    case CJobResult::FormatChar:
        appendNumber(out, int(result.charValue));
        break;
    case CJobResult::FormatByte:
        appendNumber(out, unsigned(result.byteValue));
        break;
    case CJobResult::FormatInteger:
        appendNumber(out, int(result.intValue));
        break;
    case CJobResult::FormatWord:
        appendNumber(out, unsigned(result.wordValue));
        break;
    case CJobResult::FormatLong:
        appendNumber(out, result.longValue); // the 32-bit value, not a platform long
        break;
    case CJobResult::FormatDWord:
        appendNumber(out, result.dwordValue);
        break;
    case CJobResult::FormatReal:
        appendReal(out, result.realValue);
        break;
    default:
        appendString(out, result.text);
    }
}

} // namespace

qsizetype indexOfResultName(const QList<QByteArray>& names, QByteArrayView name, qsizetype hint)
{
    // A hint outside the list is allowed and simply skipped. For names A, B, C and a run in that
    // order, the hints 0, 1 and 2 all hit, so nothing is searched.
    if (hint >= 0 && hint < names.size() && names.at(hint) == name)
        return hint;
    for (qsizetype i = 0; i < names.size(); ++i)
        if (names.at(i) == name)
            return i;
    return -1;
}

qsizetype addNewResultNames(QList<QByteArray>& names, const CJob& job)
{
    const qsizetype before = names.size();
    qsizetype hint = 0;
    for (const CJobResult& result : job.results) {
        const QByteArrayView name = nameOf(result);
        qsizetype index = indexOfResultName(names, name, hint);
        // Appending keeps the positions of existing names, on which arrays already stored depend.
        // The name is copied, since the view only borrows the job's characters. A name occurring
        // twice in the job is added once, because the second look-up finds it.
        if (index < 0) {
            names.append(name.toByteArray());
            index = names.size() - 1;
        }
        hint = index + 1;
    }
    return names.size() - before;
}

QByteArray encodeJobValues(const QList<QByteArray>& names, const CJob& job)
{
    // Points into job.results, which stays unchanged during the call; null marks a name without a
    // result. Up to 64 names need no heap allocation.
    QVarLengthArray<const CJobResult*, 64> slotOf(names.size(), nullptr);
    qsizetype hint = 0;
    for (const CJobResult& result : job.results) {
        const qsizetype index = indexOfResultName(names, nameOf(result), hint);
        // A result whose name is not in the list is dropped, so new names must be added with
        // addNewResultNames beforehand.
        if (index < 0)
            continue;
        slotOf[index] = &result;
        hint = index + 1;
    }
    QByteArray out;
    out.reserve(512);
    out.append('[');
    // Every slot writes something, so that positions match the names: with A, B, C and a run
    // holding C = 2.5 and A = 1, the text is [1,null,2.5].
    for (qsizetype i = 0; i < slotOf.size(); ++i) {
        if (i > 0)
            out.append(',');
        if (slotOf[i])
            appendValue(out, *slotOf[i]);
        else
            out.append("null");
    }
    out.append(']');
    return out;
}
