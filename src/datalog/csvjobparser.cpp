/*
 * Turns the rows of a CSV job log into jobs with real-valued results, guided by the column
 * descriptions of a side file or of setJobsInfo. The descriptions are compiled once, on first use,
 * into job templates and a column list; each row is then split into fields, checked against the
 * expected count and poured into copies of the templates. Plain ASCII rows are read straight from
 * their bytes, others are decoded first, and both ways meet in jobsOfRow. Fields, cells and
 * unquoted text live in members reused from row to row, so one parser must not be used by two
 * threads at once.
 */
#include "datalog/csvjobparser.h"

#include "datalog/csvnumber.h"
#include "datalog/csvreader.h"
#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"
#include "extsources/extsourceresults.h"
#include "translation/translationmgr.h"

#include <QDomDocument>
#include <QDomElement>
#include <QDomNodeList>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTime>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr char kLoggerName[] = "CSVReader";
constexpr auto logger = &fileLogger<kLoggerName>;

// Stands in when the side file has no single, non-empty CSVSeparator element.
const QString kDefaultSeparator = QStringLiteral(";");

QString childText(const QDomElement& column, const QString& name)
{
    // A missing child is a null element with empty text, so absent and empty elements read the
    // same.
    return column.firstChildElement(name).text();
}

int digitOf(char16_t c)
{
    // Accepts ASCII digits only, unlike QChar::isDigit, which also takes those of other scripts.
    return c >= u'0' && c <= u'9' ? c - u'0' : -1;
}

int digit(QChar c)
{
    return digitOf(c.unicode());
}

char16_t unit(QStringView text, qsizetype i)
{
    return text[i].unicode();
}

char16_t unit(QLatin1StringView text, qsizetype i)
{
    // The cast through uchar keeps bytes from 0x80 up from turning negative before they are
    // widened.
    return char16_t(uchar(text.data()[i]));
}

double numberOf(QStringView text)
{
    return parseCsvNumber(text);
}

double numberOf(QLatin1StringView text)
{
    // Widening allocates, which is acceptable here because only cells readShortDecimal turns down
    // get this far.
    return parseCsvNumber(QString(text));
}

// The time cell of a plain row: short, so widened on the stack for the one time rule.
qint64 timeOf(QLatin1StringView text)
{
    constexpr qsizetype kMaxTimeCell = 64;
    if (text.size() > kMaxTimeCell)
        return CSVJobParser::parseTime(QString(text));
    char16_t wide[kMaxTimeCell];
    for (qsizetype i = 0; i < text.size(); ++i)
        wide[i] = char16_t(uchar(text.data()[i]));
    return CSVJobParser::parseTime(QStringView(wide, text.size()));
}

qint64 timeOf(QStringView text)
{
    return CSVJobParser::parseTime(text);
}

int twoDigits(QStringView text, qsizetype at)
{
    // Reads at and at + 1 unchecked; clockTime makes sure of the length first.
    const int high = digit(text[at]);
    const int low = digit(text[at + 1]);
    return high < 0 || low < 0 ? -1 : high * 10 + low;
}

// "HH:mm:ss,zzz" or "HH:mm:ss.zzz" as the logger writes them, without the date-time parser
// that costs more than the rest of a row; -1 for any other shape.
qint64 clockTime(QStringView text, QChar decimal)
{
    // The length test comes first and makes all fixed positions below valid.
    if (text.size() != 12 || text[2] != u':' || text[5] != u':' || text[8] != decimal)
        return -1;
    const int hours = twoDigits(text, 0);
    const int minutes = twoDigits(text, 3);
    const int seconds = twoDigits(text, 6);
    const int hundreds = digit(text[9]);
    const int ms = twoDigits(text, 10);
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59
        || hundreds < 0 || ms < 0)
        return -1;
    // 01:02:03,045 gives (62 * 60 + 3) * 1000 = 3,723,000, plus 0 * 100 and 45: 3,723,045 ms.
    return ((hours * 60 + minutes) * 60 + seconds) * 1000LL + hundreds * 100 + ms;
}

constexpr int kShownDigits = 7; // "%E": one digit before the point and six after it
constexpr int kMaxDirectExponent = 300; // far from the subnormals, where doubles lose digits
constexpr qsizetype kMaxCellBytes = 64;
constexpr int kExactPowers = 22; // 10^22 is the largest power of ten a double holds exactly
constexpr double kPowersOfTen[kExactPowers + 1]
    = { 1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22 };

struct ShownText
{
    // The longest text needs 14 characters: sign, digit, point, six digits, E, sign and three
    // exponent digits.
    char chars[16];
    qsizetype length = 0;
};

// A decimal text with at most seven significant digits, read without the general number rule:
// its value, and its "%E" text made from its digits. The double read from such a text rounds
// back to them, so printf would print the same. This is most cells the logger writes (six
// significant digits) and spares the float formatting of every value. False for any other text,
// which the number rule reads.
template<typename Text> bool readShortDecimal(Text text, double& value, ShownText& scientific)
{
    // A copy of the text in the form from_chars reads: a point as decimal mark and no leading
    // plus. It never outgrows the text, so the size test below keeps it within bounds.
    char bytes[kMaxCellBytes];
    qsizetype length = 0;
    char digits[kShownDigits];
    int count = 0;
    int magnitude = 0; // digits before the point, from the first significant one
    int leadingZeros = 0; // zeros after the point before the first significant digit
    bool negative = false;
    bool point = false;
    bool anyDigit = false;
    const qsizetype size = text.size();
    if (size >= kMaxCellBytes)
        return false;
    qsizetype i = 0;
    if (i < size && (unit(text, i) == u'-' || unit(text, i) == u'+')) {
        negative = unit(text, i++) == u'-';
        if (negative)
            bytes[length++] = '-';
    }
    // Collects the significant digits and the position of the point. "0,0123" ends with digits
    // 123, magnitude 0 and leadingZeros 1.
    for (; i < size; ++i) {
        const char16_t c = unit(text, i);
        if (c == u'.' || c == u',') {
            if (point)
                return false;
            point = true;
            bytes[length++] = '.'; // the number rule reads a lone comma as the decimal mark
            continue;
        }
        const int d = digitOf(c);
        if (d < 0)
            break;
        bytes[length++] = char('0' + d);
        anyDigit = true;
        // Zeros ahead of the first significant digit add nothing to the digits; only those after
        // the point shift the exponent.
        if (count == 0 && d == 0) {
            if (point)
                ++leadingZeros;
            continue;
        }
        // An eighth digit is accepted only if it is zero, as it then changes just the magnitude:
        // 12000000 passes with magnitude 8, 12345678 is refused.
        if (count == kShownDigits) {
            if (d != 0)
                return false;
        } else {
            digits[count++] = char('0' + d);
        }
        if (!point)
            ++magnitude;
    }
    // A lone sign or point, or an empty text, is no number here.
    if (!anyDigit)
        return false;
    int exponent = 0;
    // The only thing allowed after the digits is an exponent; a trailing blank or unit refuses the
    // text.
    if (i < size) {
        if (unit(text, i) != u'e' && unit(text, i) != u'E')
            return false;
        bytes[length++] = 'e';
        ++i;
        bool negativeExponent = false;
        if (i < size && (unit(text, i) == u'-' || unit(text, i) == u'+')) {
            negativeExponent = unit(text, i++) == u'-';
            bytes[length++] = negativeExponent ? '-' : '+';
        }
        if (i == size)
            return false;
        for (; i < size; ++i) {
            const int d = digitOf(unit(text, i));
            // Testing the exponent before each further digit bounds it to four digits, so the int
            // cannot overflow.
            if (d < 0 || exponent > kMaxDirectExponent)
                return false;
            exponent = exponent * 10 + d;
            bytes[length++] = char('0' + d);
        }
        if (negativeExponent)
            exponent = -exponent;
    }
    // With nothing but zeros the exponent is irrelevant. The value keeps a minus sign, the text
    // does not.
    if (count == 0) {
        value = negative ? -0.0 : 0.0;
        constexpr char kZero[] = "0.000000E+00"; // as the formatter prints any zero
        std::memcpy(scientific.chars, kZero, sizeof kZero - 1);
        scientific.length = sizeof kZero - 1;
        return true;
    }
    // Moves the exponent to the first significant digit: 123.4 has magnitude 3 and gives 2, while
    // 0.05 has one leading zero and gives -2.
    exponent += magnitude > 0 ? magnitude - 1 : -leadingZeros - 1;
    if (exponent > kMaxDirectExponent || exponent < -kMaxDirectExponent)
        return false;
    // The digits as an integer times a power of ten. Both are exact doubles while the power
    // stays within 10^22, so one multiplication or division rounds correctly, as from_chars does.
    qint64 mantissa = 0;
    for (int k = 0; k < count; ++k)
        mantissa = mantissa * 10 + (digits[k] - '0');
    // The power that turns the integer back into the value: 123.4 has mantissa 1234 and exponent
    // 2, so the scale is 2 - 3 = -1 and 1234 / 10 is the result.
    const int scale = exponent - (count - 1);
    if (scale >= -kExactPowers && scale <= kExactPowers) {
        const double magnitudeValue = scale >= 0 ? double(mantissa) * kPowersOfTen[scale]
                                                 : double(mantissa) / kPowersOfTen[-scale];
        value = negative ? -magnitudeValue : magnitudeValue;
    } else {
        // Beyond the exact powers a single operation could round wrongly, so the copied text is
        // parsed instead.
        const auto [end, error] = std::from_chars(bytes, bytes + length, value);
        if (error != std::errc() || end != bytes + length)
            return false;
    }
    char* const buffer = scientific.chars;
    char* at = buffer;
    if (negative)
        *at++ = '-';
    *at++ = digits[0];
    *at++ = '.';
    // Missing digits are filled with zeros: 123.4 becomes 1.234000E+02.
    for (int k = 1; k < kShownDigits; ++k)
        *at++ = k < count ? digits[k] : '0';
    *at++ = 'E';
    *at++ = exponent < 0 ? '-' : '+';
    // As with printf, the exponent has at least two digits and a third only when needed: 2 gives
    // 02, 150 gives 150.
    const int shown = exponent < 0 ? -exponent : exponent;
    if (shown >= 100)
        *at++ = char('0' + shown / 100);
    *at++ = char('0' + shown / 10 % 10);
    *at++ = char('0' + shown % 10);
    scientific.length = at - buffer;
    return true;
}

} // namespace

// translations may be null; result names are then shown as logged.
CSVJobParser::CSVJobParser(TranslationMgr* translations)
    : m_translations(translations)
{
}

bool CSVJobParser::loadJobsInfoFromFile(QString path)
{
    QFile file(path);
    // On failure the separator and columns of an earlier load stay in force.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        KLOG_WARN(logger(), "FILE NOT FOUND: %S", QFileInfo(path).absoluteFilePath());
        return false;
    }
    QDomDocument document;
    // Malformed XML is no failure: the call still returns true, but with the default separator and
    // no columns.
    const bool wellFormed = bool(document.setContent(file.readAll()));
    const QDomNodeList separators = document.elementsByTagName(QStringLiteral("CSVSeparator"));
    m_separator = kDefaultSeparator;
    // Several separator elements would be ambiguous, so they count as none.
    if (wellFormed && separators.size() == 1) {
        const QString text = separators.at(0).toElement().text();
        if (!text.isEmpty())
            m_separator = text;
    }
    KLOG_INFO(logger(), "csvSeparator: %S", m_separator);

    QHash<int, CsvColumnInfo> info;
    const QDomNodeList columns = document.elementsByTagName(QStringLiteral("column"));
    for (int i = 0; wellFormed && i < columns.size(); ++i) {
        const QDomElement column = columns.at(i).toElement();
        CsvColumnInfo entry;
        // A missing or unreadable number becomes 0.
        entry.number = childText(column, QStringLiteral("number")).trimmed().toInt();
        entry.job.ecu = childText(column, QStringLiteral("ecu")).toStdString();
        entry.job.jobName = childText(column, QStringLiteral("jobname")).toStdString();
        // The logger writes virtualname; older readers and files know virtualjob.
        QString virtualName = childText(column, QStringLiteral("virtualname"));
        if (virtualName.isEmpty())
            virtualName = childText(column, QStringLiteral("virtualjob"));
        entry.job.virtualName = virtualName.toStdString();
        entry.name = shownName(childText(column, QStringLiteral("resultname")));
        entry.unit = childText(column, QStringLiteral("unit"));
        // A repeated number replaces the earlier entry, so the expected column count is that of
        // distinct numbers.
        info.insert(entry.number, entry);
    }
    setJobsInfo(info);
    return true;
}

void CSVJobParser::setJobsInfo(const QHash<int, CsvColumnInfo>& info)
{
    // New descriptions make the templates stale; they are rebuilt on the next use. The expected
    // count includes unnamed columns, because their fields are still present in each row. Clearing
    // m_warned lets the next log report a mismatch again.
    m_jobsInfo = info;
    m_expectedColumns = int(info.size());
    m_built = false;
    m_warned = false;
}

QString CSVJobParser::shownName(const QString& resultName) const
{
    // Falls back to the logged name whenever there is no catalogue or no usable translation, so a
    // named column never loses its name here.
    if (!m_translations || resultName.isEmpty())
        return resultName;
    const QString text = m_translations->lookup(TranslationMgr::kResultContext, resultName);
    return TranslationMgr::isUsable(text) ? text : resultName;
}

void CSVJobParser::buildTemplates()
{
    // m_resultsPerJob runs parallel to m_jobs, and each entry of m_columns refers to its job by
    // index, so the three are always rebuilt together.
    m_jobs.clear();
    m_columns.clear();
    m_resultsPerJob.clear();
    QList<int> numbers = m_jobsInfo.keys();
    // The hash has no order; sorting makes jobs appear by their lowest column and results by
    // column number.
    std::sort(numbers.begin(), numbers.end());
    QHash<QString, int> jobIndexes;
    for (const int number : numbers) {
        const CsvColumnInfo& info = m_jobsInfo[number];
        if (info.name.isEmpty())
            continue;
        // Columns with the same ECU, job and virtual name share one job. If columns 1 and 2 belong
        // to one job and 3 to another, there are two templates with result counts 2 and 1.
        const QString key = QString::fromStdString(info.job.ecu) + QLatin1Char('|')
            + QString::fromStdString(info.job.jobName) + QLatin1Char('|')
            + QString::fromStdString(info.job.virtualName);
        auto found = jobIndexes.constFind(key);
        if (found == jobIndexes.constEnd()) {
            found = jobIndexes.insert(key, int(m_jobs.size()));
            m_jobs.append(info.job);
            m_resultsPerJob.push_back(0);
        }
        ++m_resultsPerJob[size_t(*found)];
        m_columns.push_back({ number, *found, info.name.toStdString(), info.unit.toStdString() });
    }
    m_built = true;
}

bool CSVJobParser::hasResults()
{
    // Parsing calls this first as well, so the templates exist before any row is split.
    if (!m_built)
        buildTemplates();
    return !m_jobs.isEmpty();
}

QList<CJob> CSVJobParser::parse(const QString& line)
{
    if (!hasResults())
        return {};
    // The fields are offsets into line and m_unquoted, valid until the next split; line must
    // therefore outlive the jobsOfRow call.
    split(line, m_separator, m_fields, m_unquoted);
    m_fieldCount = qsizetype(m_fields.size());
    return jobsOfRow([&](const Field& field) { return fieldText(line, field); });
}

QList<CJob> CSVJobParser::parse(QByteArrayView line)
{
    if (!hasResults())
        return {};
    // A refused line may leave m_fields half filled, which does no harm: the text overload splits
    // again from the start.
    if (!splitPlain(line))
        return parse(CSVReader::decode(line));
    // The views point into the line's bytes without copying. Latin-1 is exact here, because
    // splitPlain let only ASCII through.
    return jobsOfRow([&](const Field& field) {
        return QLatin1StringView(line.data() + field.start, field.size);
    });
}

bool CSVJobParser::splitPlain(QByteArrayView line)
{
    // Comparing single bytes works only with a separator of one ASCII character.
    if (m_separator.size() != 1 || m_separator.front().unicode() >= 0x80)
        return false;
    const char separator = char(m_separator.front().unicode());
    const char* const data = line.data();
    const qsizetype size = line.size();
    // Room for every field up front: a field per byte at most.
    if (m_fields.size() < size_t(size) + 1)
        m_fields.resize(size_t(size) + 1);
    // m_fields may be larger than the row needs, so m_fieldCount and not its size tells how many
    // entries are current. "a;b" has room for four fields and uses two; an empty line yields one
    // empty field.
    Field* field = m_fields.data();
    qsizetype start = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char c = data[i];
        if (c == separator) {
            *field++ = { false, start, i - start };
            start = i + 1;
        } else if (c == '"' || uchar(c) >= 0x80) {
            return false; // quoted cells and other encodings take the decoded path
        }
    }
    *field++ = { false, start, size - start };
    m_fieldCount = field - m_fields.data();
    return true;
}

// Works in two passes over the columns: the first reads value and text into m_cells, the second
// moves them into fresh copies of the job templates. cellText hides whether the row is bytes or
// decoded text.
template<typename CellText> QList<CJob> CSVJobParser::jobsOfRow(CellText cellText)
{
    const int fieldCount = int(m_fieldCount);
    // A trailing marker field is not data, and the time field is no column: five fields with a
    // marker leave four, which match three expected columns.
    const int dataFields = fieldCount - (m_trailingMarker ? 1 : 0);
    if (dataFields - 1 != m_expectedColumns) {
        // Logged once until setJobsInfo clears the flag; the count is still checked for each row.
        if (!m_warned) {
            m_warned = true;
            KLOG_WARN(logger(),
                      "CSV row field count differs from header (expected %d, got %d); ignoring "
                      "data from this row on.",
                      m_expectedColumns, dataFields - 1);
        }
        return {};
    }
    // There is a first field even in an empty line, since both splitters add at least one.
    const qint64 time = timeOf(cellText(m_fields.front()));
    // The cells first, then the jobs: the small texts take the blocks the last row's texts
    // left, before the larger result arrays are asked for.
    m_cells.resize(m_columns.size());
    // Asks for the largest text size per column, 16 characters: ten columns make 160.
    m_texts.start(qsizetype(m_columns.size()) * qsizetype(sizeof(ShownText::chars)));
    for (size_t c = 0; c < m_columns.size(); ++c) {
        const int number = m_columns[c].column;
        // Descriptions numbered 1 and 7 expect two columns, and 7 then lies outside the row. The
        // second pass must skip the same columns, or it would hand out a cell left from an earlier
        // row.
        if (number < 0 || number >= dataFields)
            continue;
        Cell& cell = m_cells[c];
        const auto field = cellText(m_fields[size_t(number)]);
        ShownText shown;
        if (readShortDecimal(field, cell.value, shown)) {
            cell.text = m_texts.take(shown.chars, shown.length);
        } else {
            // Reached by longer numbers, unusual notations and texts; the shown text is then
            // formatted from the value.
            cell.value = numberOf(field);
            cell.text = ExtSourceResults::scientific(cell.value);
        }
    }
    QList<CJob> jobs;
    jobs.reserve(m_jobs.size());
    for (qsizetype i = 0; i < m_jobs.size(); ++i) {
        CJob& job = jobs.emplace_back(m_jobs[i]);
        job.endTime = time;
        // The count is known from the templates, so adding results does not reallocate.
        job.results.reserve(size_t(m_resultsPerJob[size_t(i)]));
    }
    for (size_t c = 0; c < m_columns.size(); ++c) {
        const CsvResultColumn& column = m_columns[c];
        if (column.column < 0 || column.column >= dataFields)
            continue;
        // Built in place from the column's name and unit: a copy of a whole result would copy
        // its empty texts too.
        CJobResult& result = jobs[column.jobIndex].results.emplace_back();
        result.name = column.name;
        result.unit = column.unit;
        // Every column is delivered as a real with its scientific text, whatever format the value
        // had when it was logged.
        result.format = CJobResult::FormatReal;
        result.realValue = m_cells[c].value;
        result.text = std::move(m_cells[c].text);
    }
    return jobs;
}

qint64 CSVJobParser::parseTime(QStringView text)
{
    // Milliseconds as the logger writes them, read as the number rule would: up to 15 digits a
    // double holds them exactly.
    constexpr qsizetype kExactDigits = 15;
    const qsizetype sign = text.startsWith(u'-') ? 1 : 0;
    // Leaves out an empty text and a lone minus sign, which have no digits to read.
    if (text.size() > sign && text.size() - sign <= kExactDigits) {
        qint64 ms = 0;
        qsizetype i = sign;
        for (; i < text.size() && digit(text[i]) >= 0; ++i)
            ms = ms * 10 + digit(text[i]);
        // Only a text of digits alone ends here; one with a decimal part goes on to the number
        // rule, where the fraction is cut off.
        if (i == text.size())
            return sign ? -ms : ms;
    }
    if (!text.contains(u':')) {
        const double ms = std::trunc(parseCsvNumber(text));
        // Converting a NaN, an infinity or a value beyond the range of qint64 is undefined, so
        // these become 0. The limit lies just below 2^63, about 9.22e18.
        if (!std::isfinite(ms) || std::fabs(ms) >= 9.2e18)
            return 0;
        return qint64(ms);
    }
    // The comma wins if both marks occur. A clock time with neither of them gives 0.
    const QChar decimal = text.contains(u',') ? QChar(u',')
        : text.contains(u'.')                 ? QChar(u'.')
                                              : QChar();
    if (decimal.isNull())
        return 0;
    const qint64 fast = clockTime(text, decimal);
    if (fast >= 0)
        return fast;
    // For shapes clockTime does not take. A text that is still no time gives 0, which callers
    // cannot tell from midnight.
    const QTime time = QTime::fromString(text.toString(),
                                         decimal == u',' ? QStringLiteral("HH:mm:ss,zzz")
                                                         : QStringLiteral("HH:mm:ss.zzz"));
    return time.isValid() ? time.msecsSinceStartOfDay() : 0;
}

QStringList CSVJobParser::splitFields(QStringView line, QStringView separator)
{
    // Uses buffers of its own, so the row held in m_fields stays intact, and returns copies that
    // do not depend on line.
    std::vector<Field> fields;
    QString unquoted;
    split(line, separator, fields, unquoted);
    QStringList texts;
    texts.reserve(qsizetype(fields.size()));
    for (const Field& field : fields)
        texts.append((field.unquoted ? QStringView(unquoted) : line)
                         .mid(field.start, field.size)
                         .toString());
    return texts;
}

QStringView CSVJobParser::fieldText(QStringView line, const Field& field) const
{
    // A field stores an offset instead of a view, because the unquoted buffer can move in memory
    // while later cells are appended to it.
    return (field.unquoted ? QStringView(m_unquoted) : line).mid(field.start, field.size);
}

// Cuts a line into fields without copying plain cells. Only cells that begin with a quote are
// rewritten, and their text is appended to one shared buffer.
void CSVJobParser::split(QStringView line, QStringView separator, std::vector<Field>& fields,
                         QString& unquoted)
{
    fields.clear();
    unquoted.clear();
    // Without a separator the line is a single field; this also keeps front() below off an empty
    // view.
    if (separator.isEmpty()) {
        fields.push_back({ false, 0, line.size() });
        return;
    }
    const qsizetype size = line.size();
    const qsizetype separatorSize = separator.size();
    const QChar single = separator.front();
    const auto separatorAt = [&](qsizetype at) {
        // The usual one-character separator is compared directly, without building a view at each
        // position.
        if (separatorSize == 1)
            return line[at] == single;
        return line.mid(at).startsWith(separator);
    };
    qsizetype at = 0;
    for (;;) {
        if (at < size && line[at] == u'"') {
            // A quoted cell: up to the quote that is not doubled; text after it up to the
            // separator is kept as it stands.
            const qsizetype begin = unquoted.size();
            // For "a""b"x;c the doubled quote yields one quote and the x after the closing quote
            // is kept, so the cell reads a"bx and the next begins at c.
            qsizetype i = at + 1;
            for (; i < size; ++i) {
                if (line[i] != u'"') {
                    unquoted.append(line[i]);
                } else if (i + 1 < size && line[i + 1] == u'"') {
                    unquoted.append(u'"');
                    ++i;
                } else {
                    ++i;
                    break;
                }
            }
            while (i < size && !separatorAt(i))
                unquoted.append(line[i++]);
            fields.push_back({ true, begin, unquoted.size() - begin });
            // A quote that is never closed takes the rest of the line, separators included.
            if (i >= size)
                return;
            at = i + separatorSize;
            continue;
        }
        qsizetype end = at;
        while (end < size && !separatorAt(end))
            ++end;
        // A separator at the end of the line leaves at equal to size, and the next round adds an
        // empty field: "a;" gives two.
        fields.push_back({ false, at, end - at });
        if (end >= size)
            return;
        at = end + separatorSize;
    }
}
