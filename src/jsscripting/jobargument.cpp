/*
 * Decides by the metatype of a loosely typed script value whether it can serve as a job argument;
 * the text itself is not parsed or checked here.
 */
#include "jsscripting/jobargument.h"

#include <QMetaType>

bool jobArgumentFromVariant(const QVariant& value, QString* argument, QString* error)
{
    argument->clear();
    // An undefined script value arrives without a type, a script null as a null variant.
    if (!value.isValid() || value.isNull())
        return true;

    // A bool ends in the default branch, although QVariant could turn it into text.
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::QString:
        *argument = value.toString();
        return true;
    default:
        break;
    }

    if (error) {
        *error = QStringLiteral("the job argument must be one string, several arguments "
                                "';'-separated, e.g. \"3;0x1609;0x15FF\" (got %1)")
                     .arg(QString::fromLatin1(value.typeName()));
    }
    return false;
}
