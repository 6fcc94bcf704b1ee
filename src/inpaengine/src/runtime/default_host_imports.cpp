/*
 * Serves a script's requests for files, ini entries, environment values, time and configuration
 * from the local system. Script paths first go through resolvePath, which applies aliases, an
 * emulated current directory and an optional root folder; the method then acts on the result and
 * reports both paths with an outcome word. The current directory is a member, so changing it
 * leaves the process's own directory alone. Ini access goes through two helpers that parse the
 * text themselves, and configuration values live in a map in memory.
 */
#include "inpaengine/src/runtime/default_host_imports.h"

#include "inpaengine/src/base/path_case.h"
#include "inpaengine/src/runtime/inpa_call_recorder.h"
#include "platform/wholefile.h"
#include "platform/windows1252.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStringDecoder>
#include <QSysInfo>

#include <optional>

namespace Inpa {

namespace {

// Upper limit of one read in copyReplacing, so a large file is not loaded whole.
constexpr qint64 kCopyChunk = 64 * 1024;

QString fromUtf8(const std::string& text)
{
    return QString::fromStdString(text);
}

QString withSlashes(const std::string& text)
{
    return fromUtf8(text).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

// As Windows counts it, on every host: a leading separator or a drive letter.
bool isAbsoluteScriptPath(const QString& path)
{
    // Only '/' is tested, so backslashes must have been converted by withSlashes before. "C:x"
    // counts as absolute too, and cleanAbsolutePath makes it "C:/x".
    return path.startsWith(QLatin1Char('/'))
        || (path.size() >= 2 && path.at(1) == QLatin1Char(':'));
}

// Cleaned against the path's own root, the drive or the leading separator: ".." stops there, as
// Windows stops at C:\, and never leaves a relative path that the working directory would catch.
QString cleanAbsolutePath(const QString& path)
{
    // The drive is split off before cleaning because cleanPath, on hosts other than Windows, takes
    // "C:" for an ordinary folder and would shrink "C:/../x" to "x". The inner cleanPath folds
    // each ".." that has a folder before it, so what remains to strip stands at the front.
    const bool drive = path.size() >= 2 && path.at(1) == QLatin1Char(':');
    const QString root = drive ? path.left(2) + QLatin1Char('/') : QStringLiteral("/");
    const QString below = drive ? path.mid(2) : path;
    return QDir::cleanPath(root + stripLeadingClimbs(QDir::cleanPath(below)));
}

bool hasClimb(const QString& path)
{
    // Whole path parts are compared, so a name such as "a..b" does not count as a climb.
    const QStringList parts = path.split(QLatin1Char('/'));
    return parts.contains(QLatin1String(".."));
}

std::optional<int> parseDecimalInt(const QString& text)
{
    // Stricter than toInt alone, which accepts surrounding blanks: one optional sign, then digits
    // to the end. "-12" passes, while "", "+" and "0x10" give nullopt. "2147483648" passes the
    // digit test and is then refused by toInt as out of range.
    qsizetype i = 0;
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')))
        ++i;
    if (i == text.size())
        return std::nullopt;
    for (; i < text.size(); ++i) {
        if (text.at(i) < QLatin1Char('0') || text.at(i) > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// The first of the variables that is set, even to an empty value.
std::optional<QString> firstSetVariable(std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        if (qEnvironmentVariableIsSet(name))
            return qEnvironmentVariable(name);
    }
    return std::nullopt;
}

// Streams source into a temporary file beside target that replaces target only once every byte
// is written and flushed, so a failed copy never costs the old target.
bool copyReplacing(const QString& source, const QString& target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    // Has to be asked before the commit, after which the target exists in either case.
    const bool existed = QFileInfo::exists(target);
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(kCopyChunk);
        // read returns an empty array both at the end and on failure, so the error state is asked
        // separately. A short write, as on a full disk, also ends the copy.
        if (in.error() != QFileDevice::NoError || out.write(chunk) != chunk.size())
            return false; // the save file drops its temporary file unless committed
    }
    if (!out.flush() || !out.commit())
        return false;
    // Only a new target takes over the source's permissions. The result is ignored, so a refusal
    // here does not fail a copy whose data is already in place.
    if (!existed)
        QFile::setPermissions(target, in.permissions());
    return true;
}

// Resolves path, runs action on the result and reports the outcome word of its success.
template<typename Action>
bool checkPath(const DefaultHostImports& imports, const std::string& path, const char* success,
               const char* failure, Action action)
{
    // Resolved once, so that the action and the report are sure to speak of the same path.
    const ResolvedPath resolved = imports.resolvePath(path);
    const bool ok = action(resolved.path);
    imports.reportPath(path, resolved, ok ? success : failure);
    return ok;
}

} // namespace

std::unique_ptr<INpaHostImports> makeDefaultHostImports()
{
    return std::make_unique<DefaultHostImports>();
}

DefaultHostImports::DefaultHostImports()
    : currentDir(QDir::currentPath())
{
    // tickCount counts milliseconds from here, the creation of this object, and not from the start
    // of the machine.
    uptimeTimer.start();
    // Keys are in upper case because getEdiabasConfig and setEdiabasConfig upper-case the name
    // before they use it.
    ediabasConfig.insert(QStringLiteral("EDIABASINIPATH"), QStringLiteral("\\EDIABAS\\BIN"));
    ediabasConfig.insert(QStringLiteral("ECUPATH"), QStringLiteral("\\EDIABAS\\ECU"));
    ediabasConfig.insert(QStringLiteral("TRACEPATH"), QStringLiteral("\\EDIABAS\\TRACE"));
    ediabasConfig.insert(QStringLiteral("SIMULATION"), QStringLiteral("0"));
}

// Tries the choices in a fixed order: an alias for a relative path as written, an alias for the
// cleaned full path, the path itself, and last a place below inpaRoot. The word returned with the
// path names the choice that won, and setCurrentDirectory relies on it.
ResolvedPath DefaultHostImports::resolvePath(const std::string& requested) const
{
    const QString p = withSlashes(requested);
    const bool absolute = isAbsoluteScriptPath(p);
    bool aliased = false;
    const QString mapped = lookupAlias(p, &aliased);

    QString candidate;
    // An absolute path disregards the first alias lookup and is matched below in its cleaned form.
    // "C:/x/../DATA" is thus compared as "C:/DATA" and cannot slip past an alias for that folder.
    if (absolute) {
        candidate = cleanAbsolutePath(p);
    } else if (aliased) {
        // An alias to an absolute folder stands on its own; only a relative one is taken from
        // the current directory.
        const QString joined
            = isAbsoluteScriptPath(mapped) ? mapped : currentDir + QLatin1Char('/') + mapped;
        return { matchPathCase(QDir::cleanPath(joined)), "alias" };
    } else {
        candidate = QDir::cleanPath(currentDir + QLatin1Char('/') + p);
    }

    // For a relative path this lookup sees the joined path, so an alias for an absolute folder
    // also applies to names given relative to a current directory inside it.
    const QString cleanMapped = lookupAlias(candidate, &aliased);
    if (aliased)
        return { matchPathCase(QDir::cleanPath(cleanMapped)), "alias" };

    const QString matched = matchPathCase(candidate);
    // Only an absolute path that does not exist can be moved below the root, and only when a root
    // is set.
    if (!absolute || inpaRoot.isEmpty() || QFileInfo::exists(matched))
        return { matched, "direct" };
    // A new file in an existing folder stays where the script put it.
    const qsizetype slash = matched.lastIndexOf(QLatin1Char('/'));
    // With the only slash at index 0, as in "/a.txt", left(0) would give an empty folder name
    // instead of the root.
    const QString folder = slash == 0 ? QStringLiteral("/") : matched.left(slash);
    if (slash >= 0 && QFileInfo(folder).isDir())
        return { matched, "direct" };

    // The drive has no place inside the root folder: "C:/A/b.txt" is handed to joinInside as
    // "/A/b.txt".
    QString rest = candidate;
    if (rest.size() >= 2 && rest.at(1) == QLatin1Char(':'))
        rest.remove(0, 2);
    return { matchPathCase(joinInside(inpaRoot, rest)), "sandbox" };
}

QString DefaultHostImports::lookupAlias(const QString& path, bool* found) const
{
    // Aliases are tried in the order they were added and the first match wins, so a longer prefix
    // has to be added before a shorter one that covers it.
    for (const auto& [from, to] : aliases) {
        if (path.size() < from.size() || !path.startsWith(from, Qt::CaseInsensitive))
            continue;
        // The prefix must end at a folder boundary: "/data" matches "/data" and "/data/x" but not
        // "/database".
        if (path.size() != from.size() && path.at(from.size()) != QLatin1Char('/'))
            continue;
        if (found)
            *found = true;
        QString rest = path.mid(from.size());
        // ".." below the prefix may not climb out of the folder the alias names.
        if (hasClimb(rest))
            rest = QLatin1Char('/') + stripLeadingClimbs(QDir::cleanPath(rest));
        return to + rest;
    }
    if (found)
        *found = false;
    return path;
}

void DefaultHostImports::reportPath(const std::string& requested, const ResolvedPath& resolved,
                                    const char* outcome) const
{
    if (!recorder)
        return;
    // The last text joins the way of resolution and the outcome, for example "sandbox,missing".
    recorder->recordPathResolution(fromUtf8(requested), resolved.path,
                                   QLatin1String(resolved.how) + QLatin1Char(',')
                                       + QLatin1String(outcome));
}

std::string DefaultHostImports::currentDirectory()
{
    return currentDir.toStdString();
}

bool DefaultHostImports::setCurrentDirectory(const std::string& path)
{
    // An existing folder is accepted however it was resolved. A missing one is created only below
    // the root folder; for a "direct" or "alias" result the call fails.
    const ResolvedPath resolved = resolvePath(path);
    if (QFileInfo(resolved.path).isDir()) {
        currentDir = resolved.path;
        reportPath(path, resolved, "cd");
        return true;
    }
    // A folder that cannot be made keeps the old directory: later relative paths must not point
    // nowhere.
    if (qstrcmp(resolved.how, "sandbox") == 0 && QDir().mkpath(resolved.path)) {
        currentDir = resolved.path;
        reportPath(path, resolved, "cd-created");
        return true;
    }
    reportPath(path, resolved, "cd-fail");
    return false;
}

bool DefaultHostImports::createDirectory(const std::string& path)
{
    // mkpath also makes missing parent folders and succeeds when the folder is already there, so
    // creating an existing folder returns true.
    return checkPath(*this, path, "created", "fail",
                     [](const QString& resolved) { return QDir().mkpath(resolved); });
}

bool DefaultHostImports::fileExists(const std::string& path)
{
    // QFileInfo::exists is true for folders as well as files.
    return checkPath(*this, path, "exists", "missing",
                     [](const QString& resolved) { return QFileInfo::exists(resolved); });
}

std::optional<QString> DefaultHostImports::readIniEntry(const std::string& section,
                                                        const std::string& key,
                                                        const std::string& file) const
{
    const ResolvedPath resolved = resolvePath(file);
    // The outcome tells only whether the file exists; a file that lacks the key is still reported
    // as "ini-read".
    reportPath(file, resolved, QFileInfo::exists(resolved.path) ? "ini-read" : "ini-missing");
    QString value;
    if (!readIniValue(resolved.path, fromUtf8(section), fromUtf8(key), &value))
        return std::nullopt;
    return value;
}

std::string DefaultHostImports::readIniString(const std::string& section, const std::string& key,
                                              const std::string& defaultValue,
                                              const std::string& file)
{
    const std::optional<QString> value = readIniEntry(section, key, file);
    // A key with nothing after its '=' counts as found and gives an empty text, not the default.
    return value ? value->toStdString() : defaultValue;
}

int DefaultHostImports::readIniInt(const std::string& section, const std::string& key,
                                   int defaultValue, const std::string& file)
{
    const std::optional<QString> value = readIniEntry(section, key, file);
    // The default covers two cases: an absent key, and a value that is not a plain decimal number
    // within int range, such as "1.5".
    return value ? parseDecimalInt(*value).value_or(defaultValue) : defaultValue;
}

bool DefaultHostImports::writeIniString(const std::string& section, const std::string& key,
                                        const std::string& value, const std::string& file)
{
    const ResolvedPath resolved = resolvePath(file);
    // Reported before the attempt, so the record shows the request and not whether the write
    // succeeded.
    reportPath(file, resolved, "ini-write");
    return writeIniValue(resolved.path, fromUtf8(section), fromUtf8(key), fromUtf8(value));
}

std::string DefaultHostImports::environmentVariable(const std::string& name)
{
    return qEnvironmentVariable(name.c_str()).toStdString();
}

std::string DefaultHostImports::commandLine()
{
    return QCoreApplication::arguments().join(QLatin1Char(' ')).toStdString();
}

std::string DefaultHostImports::computerName()
{
    return QSysInfo::machineHostName().toStdString();
}

std::string DefaultHostImports::userName()
{
    // "user" is used only when none of the three is set; a variable set to an empty value still
    // wins.
    return firstSetVariable({ "USERNAME", "USER", "LOGNAME" })
        .value_or(QStringLiteral("user"))
        .toStdString();
}

std::string DefaultHostImports::windowsDirectory()
{
    return firstSetVariable({ "SystemRoot", "windir" }).value_or(QString()).toStdString();
}

std::int64_t DefaultHostImports::tickCount()
{
    return uptimeTimer.elapsed();
}

std::string DefaultHostImports::toLower(const std::string& text)
{
    return convertCase(text, false);
}

std::string DefaultHostImports::toUpper(const std::string& text)
{
    return convertCase(text, true);
}

bool DefaultHostImports::shellExecute(const std::string& /*operation*/, const std::string& file,
                                      const std::string& parameters)
{
    // The program name is resolved like a data file, so a bare name means a file in the emulated
    // current directory and is not searched for in PATH. The result says only whether the process
    // started; nothing waits for its end.
    const ResolvedPath resolved = resolvePath(file);
    reportPath(file, resolved, "shell");
    // The child inherits the process's working directory, not the emulated one.
    return QProcess::startDetached(resolved.path, QProcess::splitCommand(fromUtf8(parameters)),
                                   QString());
}

bool DefaultHostImports::readFile(const std::string& path, std::string* out)
{
    const ResolvedPath resolved = resolvePath(path);
    QFile file(resolved.path);
    const bool opened = file.open(QIODevice::ReadOnly);
    reportPath(path, resolved, opened ? "read" : "missing");
    // A null out turns the call into a test for readability. When the file cannot be opened, *out
    // keeps its old content.
    if (opened && out)
        *out = file.readAll().toStdString();
    return opened;
}

bool DefaultHostImports::copyFile(const std::string& source, const std::string& target,
                                  bool failIfExists)
{
    const ResolvedPath from = resolvePath(source);
    const ResolvedPath to = resolvePath(target);
    const QFileInfo targetInfo(to.path);
    if (targetInfo.exists()) {
        if (failIfExists) {
            reportPath(target, to, "copy-exists");
            return false;
        }
        // Copying a file onto itself would only lose it.
        const QString sourceFile = QFileInfo(from.path).canonicalFilePath();
        // Canonical paths follow symbolic links, so two spellings of one file compare equal. The
        // path is empty for a missing source, which is left to copyReplacing to refuse when it
        // opens the file.
        if (!sourceFile.isEmpty() && sourceFile == targetInfo.canonicalFilePath()) {
            reportPath(target, to, "copy-fail");
            return false;
        }
    }
    // The temporary file of copyReplacing is made in the target's folder, so that folder must
    // exist first. It stays even if the copy then fails.
    QDir().mkpath(targetInfo.absolutePath());
    const bool ok = copyReplacing(from.path, to.path);
    reportPath(target, to, ok ? "copied" : "copy-fail");
    return ok;
}

bool DefaultHostImports::deleteFile(const std::string& path)
{
    return checkPath(*this, path, "deleted", "delete-fail",
                     [](const QString& resolved) { return QFile::remove(resolved); });
}

std::string DefaultHostImports::resolveFilePath(const std::string& path)
{
    // The resolved path is returned even when nothing exists there; only the report tells the
    // difference.
    const ResolvedPath resolved = resolvePath(path);
    reportPath(path, resolved, QFileInfo::exists(resolved.path) ? "exists" : "missing");
    return resolved.path.toStdString();
}

bool DefaultHostImports::getEdiabasConfig(const std::string& name, std::string* out)
{
    const auto it = ediabasConfig.constFind(fromUtf8(name).toUpper());
    if (it == ediabasConfig.cend())
        return false;
    if (out)
        *out = it->toStdString();
    return true;
}

bool DefaultHostImports::setEdiabasConfig(const std::string& name, const std::string& value)
{
    ediabasConfig.insert(fromUtf8(name).toUpper(), fromUtf8(value));
    return true;
}

void DefaultHostImports::addPathAlias(const std::string& from, const std::string& to)
{
    // Only the separators are converted. lookupAlias compares texts, so from has to be written in
    // the cleaned form that resolvePath produces.
    aliases.append({ withSlashes(from), withSlashes(to) });
}

void DefaultHostImports::setInpaRoot(const std::string& path)
{
    const QString root = withSlashes(path);
    // An empty path switches the root off but leaves currentDir where it was.
    if (root.isEmpty()) {
        inpaRoot.clear();
        return;
    }
    inpaRoot = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    // Setting a root also moves the current directory: "/opt/inpa" gives "/opt/inpa/bin". A
    // directory chosen earlier is lost, so the root has to be set first.
    currentDir = inpaRoot + QLatin1String("/bin");
    QDir().mkpath(currentDir);
}

void DefaultHostImports::setCallRecorder(InpaCallRecorder* callRecorder)
{
    recorder = callRecorder;
}

bool DefaultHostImports::reservedQuery()
{
    return false;
}

bool DefaultHostImports::readIniValue(const QString& path, const QString& section,
                                      const QString& key, QString* value)
{
    // Returns the first match in the file. inSection is set anew at each header, so a section that
    // occurs twice is searched in both places. On failure *value is left alone.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    const QString text = fromWindows1252(bytes.constData(), bytes.size());
    bool inSection = false;
    for (const QStringView rawLine : QStringView(text).split(QLatin1Char('\n'))) {
        const QStringView line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype close = line.indexOf(QLatin1Char(']'));
            // The name ends at the first ']'; a header without one takes the rest of the line as
            // its name.
            const QStringView name = (close < 0 ? line.mid(1) : line.mid(1, close - 1)).trimmed();
            inSection = name.compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // equals is -1 without a '=' and 0 with nothing before it; neither line can hold a key.
        if (!inSection || equals < 1
            || line.left(equals).trimmed().compare(key, Qt::CaseInsensitive) != 0)
            continue;
        QStringView found = line.mid(equals + 1).trimmed();
        // One matching pair of quotes is removed. The size test keeps a value that is a single
        // quote character, which is its own first and last character.
        if (found.size() >= 2
            && (found.front() == QLatin1Char('"') || found.front() == QLatin1Char('\''))
            && found.back() == found.front())
            found = found.mid(1, found.size() - 2);
        if (value)
            *value = found.toString();
        return true;
    }
    return false;
}

bool DefaultHostImports::writeIniValue(const QString& path, const QString& section,
                                       const QString& key, const QString& value)
{
    QByteArray content;
    // A missing file starts empty, but one that exists and cannot be read ends the call here;
    // going on would replace it with a file holding only the new entry.
    if (QFileInfo::exists(path)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        content = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return false;
    }
    // Plain "\n" is kept only for a file that has content and no "\r\n". New files get "\r\n", and
    // a file with mixed endings gets it throughout.
    const char* lineEnd = !content.isEmpty() && !content.contains("\r\n") ? "\n" : "\r\n";

    QStringList lines;
    if (!content.isEmpty()) {
        lines = fromWindows1252(content.constData(), content.size()).split(QLatin1Char('\n'));
        for (QString& line : lines) {
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
        }
        // A final line end leaves an empty last element after the split. Since a line end is added
        // again when joining, keeping it would grow the file by a blank line at each write.
        if (lines.last().isEmpty())
            lines.removeLast();
    }

    const QString entry = key + QLatin1Char('=') + value;
    bool sectionFound = false;
    // Index of the section's last line that is not blank, so a new entry lands before the blank
    // lines that separate sections. With "[A]", "x=1", "", "[B]" it ends at 1 and the entry goes
    // in at index 2.
    qsizetype insertAfter = -1;
    bool replaced = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QStringView line = QStringView(lines.at(i)).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // The next header closes the section, even if it repeats the same name.
            if (sectionFound)
                break;
            const qsizetype close = line.indexOf(QLatin1Char(']'));
            const QStringView name = (close < 0 ? line.mid(1) : line.mid(1, close - 1)).trimmed();
            if (name.compare(section, Qt::CaseInsensitive) == 0) {
                sectionFound = true;
                insertAfter = i;
            }
            continue;
        }
        if (!sectionFound || line.isEmpty())
            continue;
        insertAfter = i;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!line.startsWith(QLatin1Char(';')) && equals >= 1
            && line.left(equals).trimmed().compare(key, Qt::CaseInsensitive) == 0) {
            // The whole line is replaced, so the key takes the caller's spelling, and old
            // indentation, blanks around '=' and quotes disappear.
            lines[i] = entry;
            replaced = true;
            break;
        }
    }
    if (!replaced) {
        // In a section without entries insertAfter is still the header's index, which puts the
        // entry directly below it. An unknown section is appended at the end of the file.
        if (sectionFound) {
            lines.insert(insertAfter + 1, entry);
        } else {
            lines.append(QLatin1Char('[') + section + QLatin1Char(']'));
            lines.append(entry);
        }
    }

    QDir().mkpath(QFileInfo(path).absolutePath());
    const QString joined = lines.join(QLatin1String(lineEnd)) + QLatin1String(lineEnd);
    return WholeFile::write(path, toWindows1252(joined));
}

// Bytes that form valid UTF-8 come back as UTF-8, other text as Windows-1252. A lone 0xE4, for
// instance, is no valid UTF-8, is read as a small a-umlaut and becomes 0xC4 in upper case.
std::string DefaultHostImports::convertCase(const std::string& text, bool upper)
{
    bool ascii = true;
    for (const char c : text)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;

    QString decoded;
    bool utf8 = false;
    if (ascii) {
        decoded = QString::fromLatin1(text.data(), qsizetype(text.size()));
    } else {
        // Stateless makes a sequence cut off at the end count as an error at once, instead of
        // being held back for further input.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        decoded = decoder.decode(QByteArrayView(text.data(), qsizetype(text.size())));
        utf8 = !decoder.hasError();
        if (!utf8)
            decoded = fromWindows1252(text.data(), qsizetype(text.size()));
    }
    // QString::toUpper would make the sharp s two letters; scripts expect one-to-one.
    for (QChar& c : decoded)
        c = upper ? c.toUpper() : c.toLower();
    // Pure ASCII leaves utf8 false and takes the Windows-1252 way, where its bytes are the same.
    const QByteArray out = utf8 ? decoded.toUtf8() : toWindows1252(decoded);
    return out.toStdString();
}

QByteArray DefaultHostImports::toWindows1252(const QString& text)
{
    // Each UTF-16 unit gives exactly one byte, so the loop fills the uninitialised array
    // completely. A character without a byte becomes '?'.
    QByteArray out(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int b = windows1252Byte(text.at(i));
        out[i] = b < 0 ? '?' : static_cast<char>(b);
    }
    return out;
}

} // namespace Inpa
