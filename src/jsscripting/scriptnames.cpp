#include "jsscripting/scriptnames.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace {

constexpr qsizetype kMaxScriptNameLength = 80;

const QString& reservedCharacters()
{
    static const QString characters = QStringLiteral("\\/:*?\"<>|");
    return characters;
}

// Windows opens the device, not a file, for these names whatever the extension.
const QSet<QString>& reservedDeviceNames()
{
    static const QSet<QString> names = [] {
        QSet<QString> set{ QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                           QStringLiteral("NUL") };
        for (int i = 1; i <= 9; ++i) {
            set.insert(QStringLiteral("COM%1").arg(i));
            set.insert(QStringLiteral("LPT%1").arg(i));
        }
        return set;
    }();
    return names;
}

void dropTrailingPointsAndBlanks(QString& name)
{
    while (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        name.chop(1);
}

} // namespace

bool isValidEcuName(const QString& text)
{
    // Anchored over the whole text: a plain "$" would also match before a final line feed.
    static const QRegularExpression rule(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9][A-Za-z0-9_\\-]{0,63}")));
    return rule.match(text).hasMatch();
}

QString normalizeEcuName(const QString& text)
{
    const QString trimmed = text.trimmed();
    return isValidEcuName(trimmed) ? trimmed.toUpper() : QString();
}

QString sanitizeScriptName(const QString& name)
{
    QString clean;
    clean.reserve(name.size());
    for (const QChar c : name) {
        if (c.unicode() >= 0x20 && !reservedCharacters().contains(c))
            clean.append(c);
    }
    clean = clean.trimmed();
    // A leading point makes a hidden file, which no listing shows: the script would vanish.
    while (clean.startsWith(QLatin1Char('.')))
        clean = clean.mid(1).trimmed();
    if (clean.endsWith(QLatin1String(".js"), Qt::CaseInsensitive))
        clean.chop(3);
    dropTrailingPointsAndBlanks(clean);
    if (clean.size() > kMaxScriptNameLength) {
        clean = clean.left(kMaxScriptNameLength).trimmed();
        // The cut may end on a point, which Windows would drop from the file name.
        dropTrailingPointsAndBlanks(clean);
    }
    if (reservedDeviceNames().contains(clean.toUpper()))
        clean.append(QLatin1Char('_'));
    return clean;
}
