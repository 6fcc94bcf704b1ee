/*
 * Turns the cells of one table line into a named row and checks that the row's value lies inside a
 * reply. The cells stay text; only the byte index is converted, at the time of the check.
 */
#include "jobs/resultinforow.h"

ResultInfoRow ResultInfoRow::fromFields(const QStringList& fields)
{
    // Tests the size first, so a short line gives empty strings instead of an index out of range.
    const auto cell = [&fields](Column c) { return c < fields.size() ? fields.at(c) : QString(); };
    ResultInfoRow row;
    row.name = cell(ColName);
    row.jobName = cell(ColJobName);
    row.longName = cell(ColLongName);
    row.telegram = cell(ColTelegram);
    row.byteIndex = cell(ColByte);
    row.dataType = cell(ColDataType);
    row.mask = cell(ColMask);
    row.value = cell(ColValue);
    row.computeType = cell(ColComputeType);
    row.factorA = cell(ColFactorA);
    row.factorB = cell(ColFactorB);
    row.displayFormat = cell(ColDisplayFormat);
    row.unit = cell(ColUnit);
    row.addressPosition = cell(ColAddressPosition);
    row.addressLength = cell(ColAddressLength);
    row.address = cell(ColAddress);
    row.range = cell(ColRange);
    return row;
}

int ResultInfoRow::widthOf(const QString& dataType)
{
    if (dataType == QLatin1String("4") || dataType == QLatin1String("5")
        || dataType == QLatin1String("7"))
        return 2;
    return 1;
}

// Index 3 with type "4" covers bytes 3 and 4, so it needs a length of at least 5. An empty or
// non-decimal index does not fit.
bool ResultInfoRow::fitsDataLength(int dataLength) const
{
    bool ok = false;
    const int index = byteIndex.toInt(&ok, 10);
    if (!ok || index < 0)
        return false;
    // In 64 bits: an index near INT_MAX must not wrap round.
    return static_cast<qint64>(index) + widthOf(dataType) <= dataLength;
}
