#pragma once

#include <QString>
#include <QStringList>

// One line of an ECU data table: where a measured value sits in the reply telegram and how it
// is scaled. Fields hold the cells as they stand in the text.
struct ResultInfoRow
{
    // Cells of a table line, in the order of the text.
    enum Column : int {
        ColName,
        ColTelegram,
        ColAddressPosition,
        ColAddressLength,
        ColAddress,
        ColByte,
        ColDataType,
        ColComputeType,
        ColFactorA,
        ColFactorB,
        ColMask,
        ColValue,
        ColDisplayFormat,
        ColUnit,
        ColRange,
        ColJobName,
        ColLongName,
        ColumnCount
    };

    QString name;
    QString jobName; // the result's name
    QString longName; // the result's description
    QString telegram; // request as hex text, without its checksum byte
    QString byteIndex; // decimal index into the reply; 0 is the first byte after the echo
    QString dataType;
    QString mask;
    QString value;
    QString computeType;
    QString factorA;
    QString factorB;
    QString displayFormat; // width and precision such as "5.1"
    QString unit;
    QString addressPosition;
    QString addressLength;
    QString address;
    QString range;

    // Missing cells are taken as empty, surplus ones are dropped.
    static ResultInfoRow fromFields(const QStringList& fields);

    // Bytes the raw value of a data type covers.
    static int widthOf(const QString& dataType);
    // BYTE is a decimal index >= 0 and the raw value lies inside a reply of that many bytes.
    bool fitsDataLength(int dataLength) const;
};
