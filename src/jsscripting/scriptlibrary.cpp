#include "jsscripting/scriptlibrary.h"

#include "jsscripting/scriptnames.h"
#include "jsscripting/scriptsourcetext.h"
#include "platform/wholefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

constexpr char kExtension[] = ".js";
constexpr char kRenamingSuffix[] = ".renaming";

QString libraryText(const char* text)
{
    return QCoreApplication::translate("ScriptLibrary", text);
}

bool fail(QString* error, const QString& message)
{
    if (error)
        *error = message;
    return false;
}

QString sharedFolder()
{
    return QString::fromLatin1(kSharedScriptFolder);
}

bool isEcuFolder(const QString& folder)
{
    return folder != sharedFolder() && isValidEcuName(folder);
}

QStringList libraryFolders(const QString& root)
{
    return QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
}

// The script file names of one folder whose ids resolve; hidden files are never listed.
QStringList scriptFileNames(const QString& root, const QString& folder)
{
    const QDir dir(QDir(root).filePath(folder));
    QStringList names = dir.entryList({ QStringLiteral("*.js") }, QDir::Files, QDir::Unsorted);
    names.removeIf([&](const QString& file) {
        return resolveScriptPath(root, folder + QLatin1Char('/') + file).isEmpty();
    });
    return names;
}

QList<ScriptEntry> folderEntries(const QString& root, const QString& folder)
{
    QList<ScriptEntry> entries;
    for (const QString& file : scriptFileNames(root, folder))
        entries.append(readScriptFile(root, folder, file, false));
    return entries;
}

// The folder a save for this ECU text goes to: the shared folder for a blank text, an ECU
// folder already on disk in its own letter case, else the upper-case name; empty when the text
// is no ECU name.
QString saveFolderName(const QString& root, const QString& ecuText)
{
    if (ecuText.trimmed().isEmpty())
        return sharedFolder();
    const QString ecu = normalizeEcuName(ecuText);
    if (ecu.isEmpty())
        return {};
    for (const QString& folder : libraryFolders(root)) {
        if (isEcuFolder(folder) && folder.toUpper() == ecu)
            return folder;
    }
    return ecu;
}

// Whether two existing paths name one file. Canonical paths settle it where the file system
// keeps letter case apart; where it does not, names equal but for case are one file unless the
// folder really holds two of them.
bool isSameFile(const QString& a, const QString& b)
{
    const QFileInfo first(a);
    const QFileInfo second(b);
    if (first.canonicalFilePath() == second.canonicalFilePath())
        return true;
    if (first.absolutePath() != second.absolutePath()
        || first.fileName().compare(second.fileName(), Qt::CaseInsensitive) != 0)
        return false;
    const QStringList files
        = QDir(first.absolutePath())
              .entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    const auto spellings = std::count_if(files.cbegin(), files.cend(), [&](const QString& file) {
        return file.compare(second.fileName(), Qt::CaseInsensitive) == 0;
    });
    return spellings < 2;
}

// Through a temporary name, so that a change of letter case also works where the file system
// sees both names as one file. A failed second step puts the file back under its old name.
bool renameInTwoSteps(const QString& from, const QString& to)
{
    const QString temporary = from + QLatin1String(kRenamingSuffix);
    if (!QFile::rename(from, temporary))
        return false;
    if (QFile::rename(temporary, to))
        return true;
    QFile::rename(temporary, from);
    return false;
}

} // namespace

QString resolveScriptPath(const QString& root, const QString& id)
{
    const QStringList parts = id.split(QLatin1Char('/'));
    if (parts.size() != 2)
        return {};
    const QString& folder = parts.at(0);
    const QString& file = parts.at(1);
    if (folder != sharedFolder() && !isValidEcuName(folder))
        return {};
    // Any letter case of the extension, as the listings match it; sanitizing drops it the same
    // way, so the base must come back unchanged.
    if (!file.endsWith(QLatin1String(kExtension), Qt::CaseInsensitive))
        return {};
    const QString base = file.chopped(3);
    if (base.isEmpty() || sanitizeScriptName(file) != base)
        return {};
    return QDir(root).filePath(id);
}

ScriptEntry readScriptFile(const QString& root, const QString& folder, const QString& fileName,
                           bool withSource, bool* readable)
{
    ScriptEntry entry;
    entry.path = QDir(QDir(root).filePath(folder)).filePath(fileName);
    QFile file(entry.path);
    const bool opened = file.open(QIODevice::ReadOnly);
    if (opened) {
        // fromUtf8 drops a leading byte-order mark, which the script engine would refuse.
        const QString text = QString::fromUtf8(file.readAll());
        entry.description = scriptDescription(text);
        if (withSource)
            entry.source = text;
    }
    if (readable)
        *readable = opened;
    entry.id = folder + QLatin1Char('/') + fileName;
    entry.name = fileName.size() >= 3 ? fileName.chopped(3) : QString();
    entry.ecu = folder == sharedFolder() ? QString() : folder.toUpper();
    return entry;
}

bool loadScriptEntry(const QString& root, const QString& id, ScriptEntry* entry)
{
    const QString path = resolveScriptPath(root, id);
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;
    const qsizetype slash = id.indexOf(QLatin1Char('/'));
    bool readable = false;
    const ScriptEntry loaded
        = readScriptFile(root, id.left(slash), id.mid(slash + 1), true, &readable);
    // A script that cannot be read must not run as an empty one.
    if (!readable)
        return false;
    if (entry)
        *entry = loaded;
    return true;
}

bool scriptExists(const QString& root, const QString& ecuText, const QString& name)
{
    const QString clean = sanitizeScriptName(name);
    if (clean.isEmpty())
        return false;
    // The folder a save would use, so that an ECU folder in another letter case is looked in.
    const QString folder = saveFolderName(root, ecuText);
    if (folder.isEmpty())
        return false;
    return QFileInfo::exists(
        QDir(QDir(root).filePath(folder)).filePath(clean + QLatin1String(kExtension)));
}

bool saveScript(const QString& root, const QString& ecuText, const QString& name,
                const QString& source, QString* id, QString* error, bool overwrite)
{
    const QString clean = sanitizeScriptName(name);
    if (clean.isEmpty())
        return fail(error, libraryText("The script needs a name."));
    const QString folder = saveFolderName(root, ecuText);
    if (folder.isEmpty())
        return fail(error, libraryText("'%1' is not a valid ECU name.").arg(ecuText));
    const QString folderPath = QDir(root).absoluteFilePath(folder);
    if (!QDir().mkpath(folderPath))
        return fail(error, libraryText("Cannot create the folder %1.").arg(folderPath));
    const QString fileName = clean + QLatin1String(kExtension);
    const QString path = QDir(folderPath).filePath(fileName);
    if (!overwrite && QFileInfo::exists(path))
        return fail(error, libraryText("A script named '%1' already exists.").arg(clean));

    QString text = source;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QString writeError;
    if (!WholeFile::write(path, text.toUtf8(), &writeError))
        return fail(error, libraryText("Cannot write %1: %2").arg(path, writeError));
    if (id)
        *id = folder + QLatin1Char('/') + fileName;
    return true;
}

bool renameScript(const QString& root, const QString& id, const QString& newName, QString* newId,
                  QString* error)
{
    const QString path = resolveScriptPath(root, id);
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return fail(error, libraryText("No such script."));
    const QString clean = sanitizeScriptName(newName);
    if (clean.isEmpty())
        return fail(error, libraryText("The script needs a name."));
    const QString fileName = clean + QLatin1String(kExtension);
    const QString target = QDir(QFileInfo(path).absolutePath()).filePath(fileName);

    bool renamed = false;
    if (QFileInfo::exists(target)) {
        if (!isSameFile(path, target))
            return fail(error, libraryText("A script named '%1' already exists.").arg(clean));
        renamed = renameInTwoSteps(path, target);
    } else {
        renamed = QFile::rename(path, target);
    }
    if (!renamed)
        return fail(error, libraryText("Cannot rename %1.").arg(path));
    if (newId)
        *newId = id.left(id.indexOf(QLatin1Char('/')) + 1) + fileName;
    return true;
}

bool deleteScript(const QString& root, const QString& id, QString* error)
{
    const QString path = resolveScriptPath(root, id);
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return fail(error, libraryText("No such script."));
    if (!QFile::remove(path))
        return fail(error, libraryText("Cannot delete %1.").arg(path));
    // Succeeds only once the folder is empty.
    QDir().rmdir(QFileInfo(path).absolutePath());
    return true;
}

QList<ScriptEntry> listScriptEntries(const QString& root, const QString& ecuText)
{
    const QString ecu = normalizeEcuName(ecuText);
    QList<ScriptEntry> ecuEntries;
    QList<ScriptEntry> sharedEntries;
    for (const QString& folder : libraryFolders(root)) {
        if (folder == sharedFolder())
            sharedEntries.append(folderEntries(root, folder));
        else if (!ecu.isEmpty() && isEcuFolder(folder) && folder.toUpper() == ecu)
            ecuEntries.append(folderEntries(root, folder));
    }
    std::sort(ecuEntries.begin(), ecuEntries.end(), scriptEntryLess);
    std::sort(sharedEntries.begin(), sharedEntries.end(), scriptEntryLess);
    return ecuEntries + sharedEntries;
}

QList<ScriptEntry> listAllScriptEntries(const QString& root)
{
    QList<ScriptEntry> ecuEntries;
    QList<ScriptEntry> sharedEntries;
    for (const QString& folder : libraryFolders(root)) {
        if (folder == sharedFolder())
            sharedEntries.append(folderEntries(root, folder));
        else if (isEcuFolder(folder))
            ecuEntries.append(folderEntries(root, folder));
    }
    std::sort(ecuEntries.begin(), ecuEntries.end(), [](const ScriptEntry& a, const ScriptEntry& b) {
        const int byEcu = a.ecu.compare(b.ecu, Qt::CaseInsensitive);
        return byEcu != 0 ? byEcu < 0 : scriptEntryLess(a, b);
    });
    std::sort(sharedEntries.begin(), sharedEntries.end(), scriptEntryLess);
    return ecuEntries + sharedEntries;
}

QStringList listScriptEcus(const QString& root)
{
    QStringList ecus;
    for (const QString& folder : libraryFolders(root)) {
        if (!isEcuFolder(folder) || scriptFileNames(root, folder).isEmpty())
            continue;
        const QString ecu = folder.toUpper();
        if (!ecus.contains(ecu))
            ecus.append(ecu);
    }
    ecus.sort(Qt::CaseSensitive);
    return ecus;
}

bool scriptEntryLess(const ScriptEntry& a, const ScriptEntry& b)
{
    const int byName = a.name.compare(b.name, Qt::CaseInsensitive);
    return byName != 0 ? byName < 0 : a.id < b.id;
}
