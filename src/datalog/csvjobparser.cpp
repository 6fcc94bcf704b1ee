#include "datalog/csvjobparser.h"

#include "datalog/csvnumber.h"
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
#include <limits>

namespace {

constexpr char kLoggerName[] = "CSVReader";
constexpr auto logger = &fileLogger<kLoggerName>;

const QString kDefaultSeparator = QStringLiteral(";");

QString childText(const QDomElement& column, const QString& name)
{
    return column.firstChildElement(name).text();
}

int digit(QChar c)
{
    return c >= u'0' && c <= u'9' ? c.unicode() - u'0' : -1;
}

int twoDigits(QStringView text, qsizetype at)
{
    const int high = digit(text[at]);
    const int low = digit(text[at + 1]);
    return high < 0 || low < 0 ? -1 : high * 10 + low;
}

// "HH:mm:ss,zzz" or "HH:mm:ss.zzz" as the logger writes them, without the date-time parser
// that costs more than the rest of a row; -1 for any other shape.
qint64 clockTime(QStringView text, QChar decimal)
{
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
    return ((hours * 60 + minutes) * 60 + seconds) * 1000LL + hundreds * 100 + ms;
}

constexpr int kShownDigits = 7; // "%E": one digit before the point and six after it
constexpr int kMaxDirectExponent = 300; // far from the subnormals, where doubles lose digits
constexpr qsizetype kMaxCellBytes = 64;
constexpr int kExactPowers = 22; // 10^22 is the largest power of ten a double holds exactly
constexpr double kPowersOfTen[kExactPowers + 1]
    = { 1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22 };

// A decimal text with at most seven significant digits, read without the general number rule:
// its value, and its "%E" text made from its digits. The double read from such a text rounds
// back to them, so printf would print the same. This is most cells the logger writes (six
// significant digits) and spares the float formatting of every value. False for any other text,
// which the number rule reads.
bool readShortDecimal(QStringView text, double& value, QString& scientific)
{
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
    if (i < size && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i++] == u'-';
        if (negative)
            bytes[length++] = '-';
    }
    for (; i < size; ++i) {
        const QChar c = text[i];
        if (c == u'.' || c == u',') {
            if (point)
                return false;
            point = true;
            bytes[length++] = '.'; // the number rule reads a lone comma as the decimal mark
            continue;
        }
        const int d = digit(c);
        if (d < 0)
            break;
        bytes[length++] = char('0' + d);
        anyDigit = true;
        if (count == 0 && d == 0) {
            if (point)
                ++leadingZeros;
            continue;
        }
        if (count == kShownDigits) {
            if (d != 0)
                return false;
        } else {
            digits[count++] = char('0' + d);
        }
        if (!point)
            ++magnitude;
    }
    if (!anyDigit)
        return false;
    int exponent = 0;
    if (i < size) {
        if (text[i] != u'e' && text[i] != u'E')
            return false;
        bytes[length++] = 'e';
        ++i;
        bool negativeExponent = false;
        if (i < size && (text[i] == u'-' || text[i] == u'+')) {
            negativeExponent = text[i++] == u'-';
            bytes[length++] = negativeExponent ? '-' : '+';
        }
        if (i == size)
            return false;
        for (; i < size; ++i) {
            const int d = digit(text[i]);
            if (d < 0 || exponent > kMaxDirectExponent)
                return false;
            exponent = exponent * 10 + d;
            bytes[length++] = char('0' + d);
        }
        if (negativeExponent)
            exponent = -exponent;
    }
    if (count == 0) {
        value = negative ? -0.0 : 0.0;
        scientific = QStringLiteral("0.000000E+00"); // as the formatter prints any zero
        return true;
    }
    exponent += magnitude > 0 ? magnitude - 1 : -leadingZeros - 1;
    if (exponent > kMaxDirectExponent || exponent < -kMaxDirectExponent)
        return false;
    // The digits as an integer times a power of ten. Both are exact doubles while the power
    // stays within 10^22, so one multiplication or division rounds correctly, as from_chars does.
    qint64 mantissa = 0;
    for (int k = 0; k < count; ++k)
        mantissa = mantissa * 10 + (digits[k] - '0');
    const int scale = exponent - (count - 1);
    if (scale >= -kExactPowers && scale <= kExactPowers) {
        const double magnitudeValue = scale >= 0 ? double(mantissa) * kPowersOfTen[scale]
                                                 : double(mantissa) / kPowersOfTen[-scale];
        value = negative ? -magnitudeValue : magnitudeValue;
    } else {
        const auto [end, error] = std::from_chars(bytes, bytes + length, value);
        if (error != std::errc() || end != bytes + length)
            return false;
    }
    char buffer[16];
    char* at = buffer;
    if (negative)
        *at++ = '-';
    *at++ = digits[0];
    *at++ = '.';
    for (int k = 1; k < kShownDigits; ++k)
        *at++ = k < count ? digits[k] : '0';
    *at++ = 'E';
    *at++ = exponent < 0 ? '-' : '+';
    const int shown = exponent < 0 ? -exponent : exponent;
    if (shown >= 100)
        *at++ = char('0' + shown / 100);
    *at++ = char('0' + shown / 10 % 10);
    *at++ = char('0' + shown % 10);
    scientific = QString::fromLatin1(buffer, at - buffer);
    return true;
}

} // namespace

CSVJobParser::CSVJobParser(TranslationMgr* translations)
    : m_translations(translations)
{
}

bool CSVJobParser::loadJobsInfoFromFile(QString path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        KLOG_WARN(logger(), "FILE NOT FOUND: %S", QFileInfo(path).absoluteFilePath());
        return false;
    }
    QDomDocument document;
    const bool wellFormed = bool(document.setContent(file.readAll()));
    const QDomNodeList separators = document.elementsByTagName(QStringLiteral("CSVSeparator"));
    m_separator = kDefaultSeparator;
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
        info.insert(entry.number, entry);
    }
    setJobsInfo(info);
    return true;
}

void CSVJobParser::setJobsInfo(const QHash<int, CsvColumnInfo>& info)
{
    m_jobsInfo = info;
    m_expectedColumns = int(info.size());
    m_built = false;
    m_warned = false;
}

QString CSVJobParser::shownName(const QString& resultName) const
{
    if (!m_translations || resultName.isEmpty())
        return resultName;
    const QString text = m_translations->lookup(TranslationMgr::kResultContext, resultName);
    return TranslationMgr::isUsable(text) ? text : resultName;
}

void CSVJobParser::buildTemplates()
{
    m_jobs.clear();
    m_columns.clear();
    m_resultsPerJob.clear();
    QList<int> numbers = m_jobsInfo.keys();
    std::sort(numbers.begin(), numbers.end());
    QHash<QString, int> jobIndexes;
    for (const int number : numbers) {
        const CsvColumnInfo& info = m_jobsInfo[number];
        if (info.name.isEmpty())
            continue;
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
    if (!m_built)
        buildTemplates();
    return !m_jobs.isEmpty();
}

QList<CJob> CSVJobParser::parse(const QString& line)
{
    if (!hasResults())
        return {};
    split(line, m_separator, m_fields, m_unquoted);
    const int fieldCount = int(m_fields.size());
    const int dataFields = fieldCount - (m_trailingMarker ? 1 : 0);
    if (dataFields - 1 != m_expectedColumns) {
        if (!m_warned) {
            m_warned = true;
            KLOG_WARN(logger(),
                      "CSV row field count differs from header (expected %d, got %d); ignoring "
                      "data from this row on.",
                      m_expectedColumns, dataFields - 1);
        }
        return {};
    }
    const qint64 time = parseTime(fieldText(line, m_fields.front()));
    QList<CJob> jobs;
    jobs.reserve(m_jobs.size());
    for (qsizetype i = 0; i < m_jobs.size(); ++i) {
        CJob& job = jobs.emplace_back(m_jobs[i]);
        job.endTime = time;
        job.results.reserve(size_t(m_resultsPerJob[size_t(i)]));
    }
    for (const CsvResultColumn& column : m_columns) {
        if (column.column < 0 || column.column >= dataFields)
            continue;
        CJobResult& result = jobs[column.jobIndex].results.emplace_back();
        result.name = column.name;
        result.unit = column.unit;
        result.format = CJobResult::FormatReal;
        const QStringView field = fieldText(line, m_fields[size_t(column.column)]);
        if (!readShortDecimal(field, result.realValue, result.text)) {
            result.realValue = parseCsvNumber(field);
            result.text = ExtSourceResults::scientific(result.realValue);
        }
    }
    return jobs;
}

qint64 CSVJobParser::parseTime(QStringView text)
{
    if (!text.contains(u':')) {
        const double ms = std::trunc(parseCsvNumber(text));
        if (!std::isfinite(ms) || std::fabs(ms) >= 9.2e18)
            return 0;
        return qint64(ms);
    }
    const QChar decimal = text.contains(u',') ? QChar(u',')
        : text.contains(u'.')                 ? QChar(u'.')
                                              : QChar();
    if (decimal.isNull())
        return 0;
    const qint64 fast = clockTime(text, decimal);
    if (fast >= 0)
        return fast;
    const QTime time = QTime::fromString(text.toString(),
                                         decimal == u',' ? QStringLiteral("HH:mm:ss,zzz")
                                                         : QStringLiteral("HH:mm:ss.zzz"));
    return time.isValid() ? time.msecsSinceStartOfDay() : 0;
}

QStringList CSVJobParser::splitFields(QStringView line, QStringView separator)
{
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
    return (field.unquoted ? QStringView(m_unquoted) : line).mid(field.start, field.size);
}

void CSVJobParser::split(QStringView line, QStringView separator, std::vector<Field>& fields,
                         QString& unquoted)
{
    fields.clear();
    unquoted.clear();
    if (separator.isEmpty()) {
        fields.push_back({ false, 0, line.size() });
        return;
    }
    const qsizetype size = line.size();
    const qsizetype separatorSize = separator.size();
    const QChar single = separator.front();
    const auto separatorAt = [&](qsizetype at) {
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
            if (i >= size)
                return;
            at = i + separatorSize;
            continue;
        }
        qsizetype end = at;
        while (end < size && !separatorAt(end))
            ++end;
        fields.push_back({ false, at, end - at });
        if (end >= size)
            return;
        at = end + separatorSize;
    }
}
