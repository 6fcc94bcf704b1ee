#pragma once

#include "adx/adxdefinition.h"

#include <QByteArray>
#include <QString>

// Reads ADX definition files (XML). They come from users, so every failure is a text in error
// (set to empty when the definition is usable) and nothing is thrown. Any thread.
class AdxDefinitionParser
{
public:
    // Definitions are a few kilobytes; the limits keep a broken or hostile file from taking the
    // memory or the time of the DOM reader, which slows down with the square of the nesting.
    static constexpr qint64 kMaxFileBytes = 2 * 1024 * 1024;
    static constexpr int kMaxNesting = 32;

    static AdxDefinition parse(const QByteArray& data, QString* error = nullptr);
    static AdxDefinition parseFile(const QString& path, QString* error = nullptr);
};
