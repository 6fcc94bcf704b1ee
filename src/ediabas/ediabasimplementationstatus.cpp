/*
 * Turns the pending implementation choice, the stored settings and the loaded module into one
 * status line with a style. compute() first decides whether the choice still has to be applied,
 * then whether the loaded library differs from it; a difference wins and yields the warning. The
 * helpers normalise the stored key, compare paths and supply display names, and nothing here keeps
 * state.
 */
#include "ediabas/ediabasimplementationstatus.h"

#include "ediabas/ediabassettings.h"

#include <QDir>
#include <QFileInfo>

namespace EdiabasImplementationStatus {

namespace {

// An empty key stands for EdiabasLib, so with nothing stored yet, selecting "ediabaslib" is not a
// change of implementation.
QString storedOrDefault(const QString& stored)
{
    const QString lower = stored.toLower();
    return lower.isEmpty() ? QString::fromLatin1(EdiabasSettings::kImplementationEdiabasLib)
                           : lower;
}

} // namespace

bool samePath(const QString& a, const QString& b)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(a))
               .compare(QDir::cleanPath(QDir::fromNativeSeparators(b)), Qt::CaseInsensitive)
        == 0;
}

Line compute(const Inputs& in)
{
    const bool selIsBmw = in.selected == QLatin1String(EdiabasSettings::kImplementationBmw);
    bool dirty = true;
    // Paths matter only while the implementation is the same; a changed implementation is dirty
    // whatever they say. in.selected is compared as it stands, so it must be lower case.
    if (in.selected == storedOrDefault(in.storedImplementation))
        dirty = !samePath(in.pendingPath, in.storedPath);

    const EdiabasLoader::ModuleInfo& info = in.loaded;
    // Without a loaded, recognised library nothing contradicts the choice, so neither warning
    // condition can hold.
    const bool known = info.loaded && info.implementation != EdiabasLoader::kImplementationUnknown;
    const bool loadedBmw = info.implementation == EdiabasLoader::kImplementationBmw;
    const bool mismatch = known && loadedBmw != selIsBmw;
    // Excludes mismatch, which needs loadedBmw and selIsBmw to differ. An empty pending path names
    // no library to compare with.
    const bool otherFolder = known && loadedBmw && selIsBmw && !in.pendingPath.isEmpty()
        && QFileInfo(in.pendingPath)
                .absoluteFilePath()
                .compare(QFileInfo(info.path).absoluteFilePath(), Qt::CaseInsensitive)
            != 0;

    Line line;
    if (!mismatch && !otherFolder) {
        if (dirty) {
            line.text = QStringLiteral("Apply to save.");
            line.style = Style::Muted;
        }
        return line;
    }
    QString loadedName;
    if (otherFolder) {
        loadedName = QStringLiteral("BMW EDIABAS from %1")
                         .arg(QDir::toNativeSeparators(QFileInfo(info.path).absolutePath()));
    } else {
        loadedName = implementationDisplayName(info.implementation);
    }
    line.text = (dirty ? QStringLiteral("%1 is loaded now. Apply, then restart Kovr0 to switch.")
                       : QStringLiteral("%1 is loaded now. Restart Kovr0 to switch."))
                    .arg(loadedName);
    if (selIsBmw && !in.pendingPath.isEmpty())
        line.text += QStringLiteral("\nChosen: %1").arg(QDir::toNativeSeparators(in.pendingPath));
    line.style = Style::Warning;
    return line;
}

QString implementationDisplayName(int implementation)
{
    switch (implementation) {
    case EdiabasLoader::kImplementationBmw:
        return QStringLiteral("BMW EDIABAS");
    case EdiabasLoader::kImplementationEdiabasLib:
        return QStringLiteral("EdiabasLib");
    default:
        return QStringLiteral("Unknown");
    }
}

QString selectedDisplayName(const QString& selected)
{
    return implementationDisplayName(selected == QLatin1String(EdiabasSettings::kImplementationBmw)
                                         ? EdiabasLoader::kImplementationBmw
                                         : EdiabasLoader::kImplementationEdiabasLib);
}

} // namespace EdiabasImplementationStatus
