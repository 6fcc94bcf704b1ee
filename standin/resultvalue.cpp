/*
 * Turns stored results into what a caller reads, numbers narrowed to the result's format or text.
 * applyLiveValues() and applyMemoryReads() change the sets in place when a job finishes, filling
 * in numbers and bytes that depend on the time or the job's parameters; numericValue() and
 * textForm() afterwards only read. textForm() goes through numericValue() for the numeric formats,
 * so both calls see the same narrowed value unless a result brings its own text form.
 */
#include "resultvalue.h"

#include "livevalue.h"

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <cmath>

namespace standin {

namespace {

// Keeps the low bits of the format's width, read as signed or unsigned: 200 as FormatChar gives
// -56, 300 as FormatByte gives 44.
long long narrowedInteger(int format, long long v)
{
    switch (format) {
    case FormatChar:
        return static_cast<int8_t>(v);
    case FormatByte:
        return static_cast<uint8_t>(v);
    case FormatInteger:
        return static_cast<int16_t>(v);
    case FormatWord:
        return static_cast<uint16_t>(v);
    case FormatLong:
        return static_cast<int32_t>(v);
    case FormatDWord:
        return static_cast<uint32_t>(v);
    default:
        return v;
    }
}

std::string hexBytes(const std::string& bytes)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0)
            out.push_back(' ');
        // Where char is signed, a byte from 0x80 up would shift to a negative index without this
        // cast.
        const auto b = static_cast<unsigned char>(bytes[i]);
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0x0F]);
    }
    return out;
}

std::string realText(double v)
{
    return QByteArray::number(v, 'g', 15).toStdString();
}

} // namespace

NumericValue numericValue(const ResultValue& value)
{
    NumericValue n;
    switch (value.format) {
    case FormatChar:
    case FormatByte:
    case FormatInteger:
    case FormatWord:
    case FormatLong:
    case FormatDWord:
        n.ok = true;
        // A real loses its fraction before it is narrowed: 300.9 as FormatByte becomes 300, then
        // 44.
        n.integer = narrowedInteger(
            value.format, value.isReal ? static_cast<long long>(value.real) : value.integer);
        return n;
    case FormatReal:
        n.ok = true;
        n.isReal = true;
        n.real = value.isReal ? value.real : static_cast<double>(value.integer);
        return n;
    case FormatBinary:
        return n;
    case FormatText: {
        const QByteArray t = QByteArray::fromStdString(value.text).trimmed();
        bool ok = false;
        // Whole numbers are tried first, since a double cannot hold every 64-bit integer exactly;
        // "12.5" fails here and is read as a real.
        n.integer = t.toLongLong(&ok);
        if (ok) {
            n.ok = true;
            return n;
        }
        n.real = t.toDouble(&ok);
        n.ok = ok;
        n.isReal = ok;
        return n;
    }
    default:
        n.ok = value.hasNumber;
        n.isReal = value.isReal;
        n.integer = value.integer;
        n.real = value.real;
        return n;
    }
}

std::string textForm(const ResultValue& value)
{
    if (value.hasTextForm)
        return value.textForm;
    switch (value.format) {
    case FormatText:
        return value.text;
    case FormatBinary:
        return hexBytes(value.binary);
    case FormatReal:
        return realText(numericValue(value).real);
    case FormatChar:
    case FormatByte:
    case FormatInteger:
    case FormatWord:
    case FormatLong:
    case FormatDWord:
        return std::to_string(numericValue(value).integer);
    default:
        // For other formats text wins over a number, and with neither the result is the empty
        // text.
        if (!value.text.empty() || !value.hasNumber)
            return value.text;
        return value.isReal ? realText(value.real) : std::to_string(value.integer);
    }
}

void applyMemoryReads(std::vector<ResultSet>& sets, const std::string& parameters)
{
    const QList<QByteArray> fields = QByteArray::fromStdString(parameters).split(';');
    const auto field = [&fields](int n) {
        return n >= 1 && n <= fields.size() ? fields.at(n - 1).trimmed() : QByteArray();
    };
    for (ResultSet& set : sets) {
        for (ResultValue& r : set) {
            if (r.format != FormatBinary || r.memoryAddressField <= 0)
                continue;
            QByteArray addressText = field(r.memoryAddressField);
            if (addressText.startsWith("0x") || addressText.startsWith("0X"))
                addressText.remove(0, 2);
            bool addressOk = false;
            bool lengthOk = false;
            const qulonglong address = addressText.toULongLong(&addressOk, 16);
            const int length = field(r.memoryLengthField).toInt(&lengthOk);
            // Cleared before the checks, so bytes given beforehand do not remain when a field is
            // unusable.
            r.binary.clear();
            if (!addressOk || !lengthOk || length <= 0)
                continue;
            // 65535 is the largest length Simulator::resultBinary() can report in its 16-bit
            // counter.
            const int n = std::min(length, 65535);
            r.binary.resize(static_cast<size_t>(n));
            // Address 0xFE with length 4 gives FE FF 00 01.
            for (int i = 0; i < n; ++i)
                r.binary[static_cast<size_t>(i)] = static_cast<char>((address + i) & 0xFF);
        }
    }
}

void applyLiveValues(std::vector<ResultSet>& sets, double t)
{
    for (ResultSet& set : sets) {
        for (ResultValue& r : set) {
            if (!r.live)
                continue;
            const double v = r.live->valueAt(t);
            r.hasNumber = true;
            r.real = v;
            r.isReal = r.format == FormatReal;
            // llround takes halves away from zero, 2.5 to 3; narrowing to the format waits until
            // the value is read.
            r.integer = r.isReal ? 0 : static_cast<long long>(std::llround(v));
        }
    }
}

} // namespace standin
