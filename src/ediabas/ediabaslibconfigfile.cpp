/*
 * Reads and edits single configuration entries with regular expressions instead of an XML parser.
 * The typed getters and setters end in readValue() and writeValue(), which locate the file beside
 * the loaded library, load it into a ConfigText and hand its text to findEntry() or applyEntry().
 * A null string means "no entry" in both directions: a missing key reads as null and writing null
 * removes the key, while an empty string is a real value. A setter that touches several keys
 * rewrites the file once per key.
 */
#include "ediabas/ediabaslibconfigfile.h"

#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"
#include "ediabas/configtext.h"
#include "ediabas/ediabasapidetect.h"
#include "ediabas/ediabasloader.h"
#include "ediabas/xmlentities.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

namespace {

constexpr char kLoggerName[] = "ediabas";
constexpr auto logger = &fileLogger<kLoggerName>;

constexpr char kInterfaceKey[] = "Interface";
constexpr char kObdComPortKey[] = "ObdComPort";
constexpr char kEnetRemoteHostKey[] = "EnetRemoteHost";
constexpr char kEnetDiagnosticPortKey[] = "EnetDiagnosticPort";
constexpr char kEnetControlPortKey[] = "EnetControlPort";
constexpr char kEnetIcomAllocateKey[] = "EnetIcomAllocate";
constexpr char kIcomRedirectPrefix[] = "IcomEnetRedirect_";
// This name and port repeat the member defaults of RplusInterface. Parsing falls back on those and
// formatting on these, so change both together.
constexpr char kDefaultRplusName[] = "ICOM_P";
constexpr int kDefaultRplusPort = 6801;
// setIcom() writes this pair and isIcomPortPair() recognises it. With other numbers, entries
// already written to a file would no longer count as an ICOM.
constexpr char kIcomDiagnosticPort[] = "50160";
constexpr char kIcomControlPort[] = "50161";

void setError(QString* error, const QString& message)
{
    if (error)
        *error = message;
}

// Compiled once; threads only ever read them.
const QRegularExpression& entryExpression()
{
    static const QRegularExpression s_expression = [] {
        // Matches key before value, both in double quotes, with nothing but white space around
        // them inside the tag. The key may not be empty, the value may. Capture 1 is the key,
        // capture 2 the value, still escaped.
        QRegularExpression re(
            QStringLiteral(R"re(<add\s+key\s*=\s*"([^"]+)"\s+value\s*=\s*"([^"]*)"\s*/?>)re"),
            QRegularExpression::CaseInsensitiveOption);
        re.optimize();
        return re;
    }();
    return s_expression;
}

const QRegularExpression& appSettingsExpression()
{
    static const QRegularExpression s_expression = [] {
        // Only a bare opening tag matches, not "</appSettings>" or "<appSettings/>", so the end of
        // a match lies inside the element.
        QRegularExpression re(QStringLiteral(R"(<appSettings\s*>)"),
                              QRegularExpression::CaseInsensitiveOption);
        re.optimize();
        return re;
    }();
    return s_expression;
}

bool isBlank(QStringView text)
{
    return text.trimmed().isEmpty();
}

// An entry alone on its line takes the line with it; one that shares its line goes alone.
void removeEntryAt(QString& text, qsizetype start, qsizetype length)
{
    const qsizetype end = start + length;
    // On the first line lastIndexOf() gives -1, which the + 1 turns into offset 0.
    const qsizetype lineStart = text.lastIndexOf(QLatin1Char('\n'), start) + 1;
    qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), end);
    if (lineEnd < 0)
        lineEnd = text.size();
    const QStringView view(text);
    // The carriage return of a CR LF line end counts as blank, so it does not keep the line alive
    // and is removed with it.
    if (isBlank(view.sliced(lineStart, start - lineStart))
        && isBlank(view.sliced(end, lineEnd - end))) {
        const qsizetype removeEnd = lineEnd < text.size() ? lineEnd + 1 : lineEnd;
        text.remove(lineStart, removeEnd - lineStart);
    } else {
        text.remove(start, length);
    }
}

bool isDecimalInteger(const QString& text, qint64* value = nullptr)
{
    bool ok = false;
    // Signs are accepted and the range is that of qint64: success means "a number", not "a valid
    // port".
    const qint64 number = text.toLongLong(&ok, 10);
    if (ok && value)
        *value = number;
    return ok;
}

// Reading and writing a redirect both build the key here, so "" and " ICOM_P " both lead to
// "IcomEnetRedirect_ICOM_P".
QString redirectKey(const QString& name)
{
    const QString trimmed = name.trimmed();
    return QLatin1String(kIcomRedirectPrefix)
        + (trimmed.isEmpty() ? QLatin1String(kDefaultRplusName) : trimmed);
}

} // namespace

QString EdiabasLibConfigFile::path() const
{
    // Neither the existence of the file nor the kind of library is checked here; isAvailable()
    // checks both.
    const EdiabasLoader::ModuleInfo info = EdiabasLoader::currentlyLoaded();
    if (!info.loaded)
        return {};
    return QFileInfo(info.path).absolutePath() + QStringLiteral("/EdiabasLib.config");
}

bool EdiabasLibConfigFile::isAvailable() const
{
    const EdiabasLoader::ModuleInfo info = EdiabasLoader::currentlyLoaded();
    if (!info.loaded || info.implementation != EdiabasLoader::kImplementationEdiabasLib)
        return false;
    return QFileInfo(QFileInfo(info.path).absolutePath() + QStringLiteral("/EdiabasLib.config"))
        .isFile();
}

QString EdiabasLibConfigFile::readValue(const QString& key) const
{
    const QString file = path();
    if (file.isEmpty()) {
        KLOG_DEBUG(logger(), "EdiabasLibConfigFile::readValue(%S): no api64 library loaded", key);
        return {};
    }
    ConfigText config;
    if (!readConfigText(file, config))
        return {};
    // The text is searched for the key as config.stored() gives it, the form writeValue() also
    // uses, and the value found goes back through config.plain().
    const QString value = findEntry(config.text, config.stored(key));
    if (value.isNull())
        KLOG_DEBUG(logger(), "EdiabasLibConfigFile::readValue(%S): no entry", key);
    return config.plain(value);
}

bool EdiabasLibConfigFile::writeValue(const QString& key, const QString& value,
                                      QString* error) const
{
    if (containsControlCharacter(key)) {
        setError(error, controlCharacterMessage(QStringLiteral("key")));
        return false;
    }
    if (containsControlCharacter(value)) {
        setError(error, controlCharacterMessage(key + QStringLiteral(" value")));
        return false;
    }
    const QString file = path();
    if (file.isEmpty()) {
        setError(error,
                 QStringLiteral("EdiabasLib is not the currently-loaded implementation, or its "
                                "config file is missing"));
        return false;
    }
    // The edit is made on the copy in memory and only the last step writes, so a refused character
    // or a missing <appSettings> element leaves the file as it was.
    ConfigText config;
    if (!readConfigText(file, config, error)
        || config.refuseUnstorable(key, QStringLiteral("key"), error)
        || config.refuseUnstorable(value, key + QStringLiteral(" value"), error))
        return false;
    if (!applyEntry(config.text, config.stored(key), config.stored(value), error))
        return false;
    if (!writeConfigText(file, config, error))
        return false;
    KLOG_DEBUG(logger(), "EdiabasLib.config: %S=%S", key,
               value.isNull() ? QStringLiteral("(removed)") : value);
    return true;
}

QString EdiabasLibConfigFile::interfaceText() const
{
    return readValue(QLatin1String(kInterfaceKey));
}

EdiabasLibConfigFile::InterfaceKind EdiabasLibConfigFile::interfaceKind() const
{
    const QString value = interfaceText();
    // Compared as stored: " ENET" is not ENET for EdiabasLib either.
    if (value.compare(QLatin1String("STD:OBD"), Qt::CaseInsensitive) == 0)
        return InterfaceKind::StdObd;
    if (value.compare(QLatin1String("ENET"), Qt::CaseInsensitive) == 0)
        return InterfaceKind::Enet;
    // A prefix test, because name, address and port follow in the same value. Trimmed, as
    // parseRplusInterface() trims too.
    if (value.trimmed().startsWith(QLatin1String("RPLUS"), Qt::CaseInsensitive))
        return InterfaceKind::Rplus;
    return InterfaceKind::Other;
}

QString EdiabasLibConfigFile::interfaceKindName(InterfaceKind kind)
{
    switch (kind) {
    case InterfaceKind::StdObd:
        return QStringLiteral("STD:OBD");
    case InterfaceKind::Enet:
        return QStringLiteral("ENET");
    case InterfaceKind::Rplus:
        return QStringLiteral("RPLUS");
    case InterfaceKind::Other:
        break;
    }
    return {};
}

bool EdiabasLibConfigFile::setInterfaceKind(InterfaceKind kind, QString* error) const
{
    // For Rplus this stores the bare word "RPLUS", which parses back to the default name and port
    // without an address; setRplusInterface() writes the full form.
    const QString name = interfaceKindName(kind);
    if (name.isNull()) {
        setError(error, QStringLiteral("Unknown interface type"));
        return false;
    }
    return writeValue(QLatin1String(kInterfaceKey), name, error);
}

QString EdiabasLibConfigFile::obdComPort() const
{
    return readValue(QLatin1String(kObdComPortKey));
}

bool EdiabasLibConfigFile::setObdComPort(const QString& port, QString* error) const
{
    return writeValue(QLatin1String(kObdComPortKey), port, error);
}

QString EdiabasLibConfigFile::enetRemoteHost() const
{
    return readValue(QLatin1String(kEnetRemoteHostKey));
}

bool EdiabasLibConfigFile::setEnetRemoteHost(const QString& host, QString* error) const
{
    return writeValue(QLatin1String(kEnetRemoteHostKey), host, error);
}

bool EdiabasLibConfigFile::isIcomSetup(QString* host) const
{
    if (interfaceKind() != InterfaceKind::Enet)
        return false;
    const QString remote = enetRemoteHost();
    // A host with a numeric port settles it, as in "myicom:50160:50161", and the separate port
    // entries are not consulted. On failure host is left untouched.
    if (parseEnetRemoteHost(remote, host))
        return true;
    // A bare host name ends here. A missing host or an "auto" value goes on, but counts as an ICOM
    // only together with the fixed port pair.
    if (!remote.isEmpty()
        && !remote.trimmed().startsWith(QLatin1String("auto"), Qt::CaseInsensitive))
        return false;
    const QString control = readValue(QLatin1String(kEnetControlPortKey));
    const QString diagnostic = readValue(QLatin1String(kEnetDiagnosticPortKey));
    if (!isIcomPortPair(diagnostic, control))
        return false;
    if (host)
        host->clear();
    return true;
}

bool EdiabasLibConfigFile::setIcom(const QString& host, QString* error) const
{
    // Each writeValue() saves the file by itself. The chain stops at the first failure, and
    // entries saved before it stay changed.
    if (!writeValue(QLatin1String(kInterfaceKey), QStringLiteral("ENET"), error))
        return false;
    const QString trimmed = host.trimmed();
    if (trimmed.isEmpty()) {
        // "auto:all" has no room for the ports, so they go into entries of their own, where
        // isIcomSetup() looks for them.
        return writeValue(QLatin1String(kEnetRemoteHostKey), QStringLiteral("auto:all"), error)
            && writeValue(QLatin1String(kEnetDiagnosticPortKey), QLatin1String(kIcomDiagnosticPort),
                          error)
            && writeValue(QLatin1String(kEnetControlPortKey), QLatin1String(kIcomControlPort),
                          error);
    }
    const QString remote
        = QStringLiteral("%1:%2:%3")
              .arg(trimmed, QLatin1String(kIcomDiagnosticPort), QLatin1String(kIcomControlPort));
    // The ports are part of the host value here, so null strings remove the separate entries left
    // from an automatic setup.
    return writeValue(QLatin1String(kEnetRemoteHostKey), remote, error)
        && writeValue(QLatin1String(kEnetDiagnosticPortKey), QString(), error)
        && writeValue(QLatin1String(kEnetControlPortKey), QString(), error);
}

bool EdiabasLibConfigFile::clearIcomPorts(QString* error) const
{
    const QString control = readValue(QLatin1String(kEnetControlPortKey));
    const QString diagnostic = readValue(QLatin1String(kEnetDiagnosticPortKey));
    // Both ports must match before either is removed, so ports set for another device survive.
    // Having nothing to remove is a success.
    if (!isIcomPortPair(diagnostic, control))
        return true;
    return writeValue(QLatin1String(kEnetDiagnosticPortKey), QString(), error)
        && writeValue(QLatin1String(kEnetControlPortKey), QString(), error);
}

bool EdiabasLibConfigFile::icomAllocate() const
{
    // Only "1" means on; a missing entry and any other text, "true" included, read as off.
    return readValue(QLatin1String(kEnetIcomAllocateKey)).trimmed() == QLatin1String("1");
}

bool EdiabasLibConfigFile::setIcomAllocate(bool on, QString* error) const
{
    // Off is stored by removing the entry, not by writing "0".
    return writeValue(QLatin1String(kEnetIcomAllocateKey), on ? QStringLiteral("1") : QString(),
                      error);
}

bool EdiabasLibConfigFile::icomRedirect(const QString& name) const
{
    return readValue(redirectKey(name)).trimmed() == QLatin1String("1");
}

bool EdiabasLibConfigFile::setIcomRedirect(const QString& name, bool on, QString* error) const
{
    return writeValue(redirectKey(name), on ? QStringLiteral("1") : QString(), error);
}

EdiabasLibConfigFile::RplusInterface EdiabasLibConfigFile::rplusInterface() const
{
    return parseRplusInterface(interfaceText());
}

bool EdiabasLibConfigFile::setRplusInterface(const RplusInterface& rplus, QString* error) const
{
    // The address is the one part without a default, so an empty one is refused before anything is
    // written.
    if (rplus.remoteHost.trimmed().isEmpty()) {
        setError(error, QStringLiteral("ICOM address (Remotehost) is empty"));
        return false;
    }
    return writeValue(QLatin1String(kInterfaceKey), formatRplusInterface(rplus), error);
}

// Splits a value such as "RPLUS:ICOM_P:Remotehost=myicom;Port=6801" into its parts. Whatever is
// missing or unusable keeps its default, so the caller has to check remoteHost to see whether an
// address was found.
EdiabasLibConfigFile::RplusInterface EdiabasLibConfigFile::parseRplusInterface(const QString& text)
{
    RplusInterface rplus;
    const QString trimmed = text.trimmed();
    if (!trimmed.startsWith(QLatin1String("RPLUS"), Qt::CaseInsensitive))
        return rplus;
    const QStringList parts = trimmed.split(QLatin1Char(':'));
    if (parts.size() >= 2 && !isBlank(parts.at(1)))
        rplus.name = parts.at(1).trimmed();
    if (parts.size() <= 2)
        return rplus;
    // Only the first two colons separate fields. Joining the rest again keeps a colon inside a
    // parameter, as in an IPv6 address.
    const QStringList pieces
        = parts.mid(2).join(QLatin1Char(':')).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& piece : pieces) {
        const qsizetype equals = piece.indexOf(QLatin1Char('='));
        // Skips pieces without "=" and pieces without a name before it.
        if (equals <= 0)
            continue;
        const QString key = piece.left(equals).trimmed();
        const QString value = piece.mid(equals + 1).trimmed();
        if (key.compare(QLatin1String("Remotehost"), Qt::CaseInsensitive) == 0) {
            rplus.remoteHost = value;
        } else if (key.compare(QLatin1String("Port"), Qt::CaseInsensitive) == 0) {
            bool ok = false;
            const int port = value.toInt(&ok, 10);
            // A port that is no number or out of range, such as "70000", leaves the previous
            // value, at first 6801. If a parameter is repeated, the last usable one wins.
            if (ok && port >= 1 && port <= 65535)
                rplus.port = port;
        }
    }
    return rplus;
}

QString EdiabasLibConfigFile::formatRplusInterface(const RplusInterface& rplus)
{
    const QString name = rplus.name.trimmed();
    const int port = rplus.port >= 1 && rplus.port <= 65535 ? rplus.port : kDefaultRplusPort;
    // One arg() call fills the three places at once, so a "%2" inside the name is not taken for a
    // placeholder.
    return QStringLiteral("RPLUS:%1:Remotehost=%2;Port=%3")
        .arg(name.isEmpty() ? QLatin1String(kDefaultRplusName) : name, rplus.remoteHost.trimmed(),
             QString::number(port));
}

bool EdiabasLibConfigFile::parseEnetRemoteHost(const QString& text, QString* host)
{
    const QStringList parts = text.trimmed().split(QLatin1Char(':'));
    if (parts.size() < 2)
        return false;
    const QString first = parts.at(0).trimmed();
    // "auto:all" also has two parts, but it asks for a search and names no host.
    if (first.isEmpty() || first.startsWith(QLatin1String("auto"), Qt::CaseInsensitive))
        return false;
    const bool hsfz
        = parts.at(1).trimmed().compare(QLatin1String("HSFZ"), Qt::CaseInsensitive) == 0;
    // The word HSFZ may stand between host and port: "myicom:HSFZ:6801" has its port at index 2,
    // "myicom:50160:50161" at index 1. Any other word there fails the number test, and parts after
    // the port are not looked at.
    const int portIndex = hsfz ? 2 : 1;
    if (portIndex >= parts.size() || !isDecimalInteger(parts.at(portIndex).trimmed()))
        return false;
    if (host)
        *host = first;
    return true;
}

bool EdiabasLibConfigFile::isIcomPortPair(const QString& diagnosticPort, const QString& controlPort)
{
    return diagnosticPort.trimmed() == QLatin1String(kIcomDiagnosticPort)
        && controlPort.trimmed() == QLatin1String(kIcomControlPort);
}

QString EdiabasLibConfigFile::findEntry(const QString& text, const QString& key, qsizetype* start,
                                        qsizetype* length)
{
    auto it = entryExpression().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // A commented-out sample entry would otherwise be reported as the setting, and
        // applyEntry() would edit it without effect.
        if (EdiabasApiDetect::isInsideXmlComment(text, match.capturedStart()))
            continue;
        if (match.captured(1).compare(key, Qt::CaseInsensitive) != 0)
            continue;
        if (start)
            *start = match.capturedStart();
        if (length)
            *length = match.capturedLength();
        const QString value = XmlEntities::unescape(match.captured(2));
        // Null is reserved for a missing entry, so a value that is present but empty must come
        // back as non-null.
        return value.isNull() ? QStringLiteral("") : value;
    }
    return {};
}

bool EdiabasLibConfigFile::applyEntry(QString& text, const QString& key, const QString& value,
                                      QString* error)
{
    // findEntry() leaves start alone when it finds nothing, so -1 stays as the "not found" mark.
    qsizetype start = -1;
    qsizetype length = 0;
    findEntry(text, key, &start, &length);

    if (value.isNull()) {
        // Every live entry goes: with one left behind the key would still read back.
        while (start >= 0) {
            // The removal shifts all later offsets, so the search starts over. Without the reset
            // to -1 the last hit would stay in start and the loop would not end.
            removeEntryAt(text, start, length);
            start = -1;
            findEntry(text, key, &start, &length);
        }
        return true;
    }

    // Both texts go in through one arg() call, so percent signs in the key or value stay as they
    // are.
    const QString entry = QStringLiteral("<add key=\"%1\" value=\"%2\"/>")
                              .arg(XmlEntities::escape(key), XmlEntities::escape(value));
    if (start >= 0) {
        // Only the first live entry is replaced, the one findEntry() reads. Indentation and the
        // rest of the line stay; the key takes the caller's spelling.
        text.replace(start, length, entry);
        return true;
    }
    // An element inside a comment would take the entry where EdiabasLib never reads it.
    qsizetype insertAt = -1;
    auto it = appSettingsExpression().globalMatch(text);
    while (it.hasNext() && insertAt < 0) {
        const QRegularExpressionMatch match = it.next();
        if (!EdiabasApiDetect::isInsideXmlComment(text, match.capturedStart()))
            insertAt = match.capturedEnd();
    }
    // No element is created when none is found; text is still unchanged at this point.
    if (insertAt < 0) {
        setError(error, QStringLiteral("EdiabasLib.config has no <appSettings> element"));
        return false;
    }
    // The file's own line end, so a CR LF file stays CR LF throughout.
    const QString lineBreak
        = text.contains(QLatin1String("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");
    // The line break goes before the entry. The text that followed the tag, normally its own line
    // break, then follows the entry, so the new entry gets a line to itself as the first in the
    // section.
    text.insert(insertAt, lineBreak + QString(8, QLatin1Char(' ')) + entry);
    return true;
}
