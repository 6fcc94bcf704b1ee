#pragma once

#include <QDataStream>
#include <QMetaType>
#include <QString>

#include <cstdint>
#include <string>

// One result of a job. Texts are UTF-8; `text` is the value as it is shown and logged.
class CJobResult
{
public:
    // EDIABAS result format codes.
    enum Format : int32_t {
        FormatChar = 0,
        FormatByte = 1,
        FormatInteger = 2,
        FormatWord = 3,
        FormatLong = 4,
        FormatDWord = 5,
        FormatText = 6,
        FormatBinary = 7,
        FormatReal = 8,
    };

    std::string name;
    std::string displayName;
    std::string comment;
    std::string formatName;
    int32_t format = 0;
    int16_t intValue = 0;
    int32_t longValue = 0;
    double realValue = 0.0;
    uint8_t byteValue = 0;
    uint16_t wordValue = 0;
    int8_t charValue = 0;
    uint32_t dwordValue = 0;
    QString text;
    std::string unit;
    // printf width and precision such as "5.1"; see NumberFormat for how it is applied.
    std::string numberFormat;

    double toDouble() const;

    // The type word of a format code ("char" ... "real"); empty for codes outside 0 to 8.
    static std::string formatNameFor(int32_t format);
};

// Every field, for QVariant storage such as the INI; defined in jobdatastream.cpp.
QDataStream& operator<<(QDataStream& out, const CJobResult& result);
QDataStream& operator>>(QDataStream& in, CJobResult& result);

Q_DECLARE_METATYPE(CJobResult)
