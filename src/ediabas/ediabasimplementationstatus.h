#pragma once

#include "ediabas/ediabasloader.h"

#include <QString>

// The status line under the implementation choice: what the pending choice means against the
// stored keys and the library loaded in this process. A pure function of its inputs, so the
// settings dialog only shows what it says.
namespace EdiabasImplementationStatus {

struct Inputs
{
    QString selected; // "ediabaslib" or "bmw", the data of the chosen entry
    QString storedImplementation; // ediabas/implementation as stored (any case); empty: default
    QString storedPath; // ediabas/detectedPath
    QString pendingPath; // the path the user chose and has not applied
    EdiabasLoader::ModuleInfo loaded;
};

enum class Style {
    Unchanged, // the line is hidden; its style stays as it was
    Muted, // the secondary-text style
    Warning, // kWarningStyle
};

struct Line
{
    QString text; // empty: the line is hidden
    Style style = Style::Unchanged;
};

inline constexpr char kWarningStyle[] = "color: #ef6c00;";

Line compute(const Inputs& inputs);
// 1 "BMW EDIABAS", 2 "EdiabasLib", anything else "Unknown".
QString implementationDisplayName(int implementation);
// "BMW EDIABAS" for "bmw", else "EdiabasLib".
QString selectedDisplayName(const QString& selected);
// The same file: compared cleaned ("./", "..", double separators) and without regard to case.
bool samePath(const QString& a, const QString& b);

} // namespace EdiabasImplementationStatus
