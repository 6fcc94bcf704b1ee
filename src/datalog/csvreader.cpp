#include "datalog/csvreader.h"

#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

constexpr char kLoggerName[] = "CSVReader";
constexpr auto logger = &fileLogger<kLoggerName>;

constexpr qint64 kBlockSize = 1 << 20;
// A row of a log is a few hundred bytes; a longer "line" is damage, such as the run of zero bytes
// a power loss leaves, and is not read into memory.
constexpr qint64 kMaxLineBytes = qint64(16) << 20;

// A double quote opens a quoted cell only where a cell begins: at the start of a line or after a
// separator. The reader does not know the log's separator yet, so it takes any the logger may
// write; a stray quote inside a plain cell then does not swallow the lines after it.
bool startsCell(char previous)
{
    return previous == '\n' || previous == ';' || previous == ',' || previous == '\t';
}

// Finds where the lines of a byte stream end, block by block.
class LineScanner
{
public:
    explicit LineScanner(std::vector<qint64>& lineEnds)
        : m_lineEnds(lineEnds)
    {
    }

    // False once the table is full.
    bool feed(const char* data, qint64 size, qint64 offset)
    {
        qint64 i = 0;
        while (i < size) {
            if (m_state == State::Plain) {
                // Most of a log is plain cells: jump from one LF or quote to the next.
                const qint64 lf = find(data, size, i, '\n', m_nextLf);
                const qint64 quote = find(data, size, i, '"', m_nextQuote);
                const qint64 next = std::min(lf, quote);
                if (next == size)
                    break;
                const char previous = next > 0 ? data[next - 1] : m_previous;
                i = next + 1;
                if (next == lf) {
                    if (!endLine(offset + i))
                        return false;
                } else if (startsCell(previous)) {
                    m_state = State::Quoted;
                }
                continue;
            }
            if (m_state == State::Quoted) {
                const qint64 quote = find(data, size, i, '"', m_nextQuote);
                if (quote < size)
                    m_state = State::QuoteInQuoted;
                i = quote + 1;
                continue;
            }
            if (data[i] == '"') {
                m_state = State::Quoted; // a doubled quote stands for one
                ++i;
                continue;
            }
            // The quote closed the cell; this byte is read as a plain one.
            m_state = State::Plain;
        }
        if (size > 0)
            m_previous = data[size - 1];
        m_nextLf = m_nextQuote = -1;
        m_end = offset + size;
        return true;
    }

    // The last line when the data does not end with an LF.
    void finish()
    {
        const qint64 lastEnd = m_lineEnds.empty() ? 0 : m_lineEnds.back();
        if (m_end > lastEnd)
            m_lineEnds.push_back(m_end);
    }

private:
    enum class State { Plain, Quoted, QuoteInQuoted };

    bool endLine(qint64 next)
    {
        if (m_lineEnds.size() >= size_t(std::numeric_limits<int>::max()))
            return false;
        m_lineEnds.push_back(next);
        return true;
    }

    // The first position at or after from that holds c, or size; cached in next.
    static qint64 find(const char* data, qint64 size, qint64 from, char c, qint64& next)
    {
        if (next < from) {
            const void* found = std::memchr(data + from, c, size_t(size - from));
            next = found ? static_cast<const char*>(found) - data : size;
        }
        return next;
    }

    std::vector<qint64>& m_lineEnds;
    State m_state = State::Plain;
    qint64 m_nextLf = -1; // within the current block
    qint64 m_nextQuote = -1;
    char m_previous = '\n';
    qint64 m_end = 0;
};

} // namespace

CSVReader::CSVReader() = default;
CSVReader::~CSVReader() = default;

bool CSVReader::load(const QString& path)
{
    KLOG_DEBUG(logger(), ">load:%S", path);
    m_path = path;
    m_lineEnds.clear();
    m_position = -1;
    m_seeks = 0;
    m_file.close();
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly))
        return false;

    LineScanner scanner(m_lineEnds);
    QByteArray block(kBlockSize, Qt::Uninitialized);
    qint64 offset = 0;
    bool complete = true;
    for (;;) {
        const qint64 read = m_file.read(block.data(), kBlockSize);
        if (read <= 0)
            break;
        if (!scanner.feed(block.constData(), read, offset)) {
            complete = false;
            break;
        }
        offset += read;
    }
    if (complete)
        scanner.finish();
    else
        KLOG_WARN(logger(), "load: %S has more lines than can be indexed; the rest is not read",
                  path);
    m_file.seek(0);
    m_position = 0;
    KLOG_DEBUG(logger(), "<load:%S", path);
    return true;
}

QString CSVReader::headerLine() const
{
    if (m_lineEnds.empty() || m_lineEnds.front() > kMaxLineBytes)
        return QString();
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return decode(withoutLineEnd(file.read(m_lineEnds.front())));
}

QString CSVReader::row(int index)
{
    return decode(rowBytes(index));
}

QByteArrayView CSVReader::rowBytes(int index)
{
    if (index < 0 || size_t(index) + 1 >= m_lineEnds.size() || !m_file.isOpen())
        return {};
    const qint64 start = m_lineEnds[size_t(index)];
    const qint64 size = m_lineEnds[size_t(index) + 1] - start;
    if (size > kMaxLineBytes) {
        KLOG_WARN(logger(), "row %d of %S is %lld bytes long and is not read", index, m_path, size);
        return {};
    }
    if (m_position != start) {
        ++m_seeks;
        if (!m_file.seek(start)) {
            m_position = -1;
            return {};
        }
    }
    if (m_line.size() < size)
        m_line.resize(size);
    const qint64 read = m_file.read(m_line.data(), size);
    if (read < 0) {
        m_position = -1;
        return {};
    }
    m_position = start + read;
    return withoutLineEnd(QByteArrayView(m_line.constData(), read));
}

QString CSVReader::decode(QByteArrayView bytes)
{
    bool ascii = true;
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) > 0x7f) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return QString::fromLatin1(bytes);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(bytes);
}

QByteArrayView CSVReader::withoutLineEnd(QByteArrayView line)
{
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}
