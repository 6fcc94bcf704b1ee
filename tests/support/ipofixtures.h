#pragma once

#include "inpaengine/src/tools/ipo_dumper.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// The program the IPO text assembler makes of the text, loaded by the real loader.
Inpa::IpoProgram assembledProgram(const QByteArray& text);
// The text split at line feeds; a final line feed gives an empty last element.
QStringList textLines(const std::string& text);

// The reconstructed source of an IPO file with its line map, and the first rule of the map that
// the IPO editor relies on and that the map breaks (empty when it keeps them all).
struct ReconstructedIpo
{
    std::string text;
    std::vector<Inpa::LineMapEntry> map;
    QString fault;
};

// Loads the bytes with the real loader, reconstructs them and checks the map against the text
// and against the editable model of the same bytes.
ReconstructedIpo reconstructIpo(const std::vector<std::uint8_t>& bytes, bool sourceTags = false);

QString lineMapFault(const std::vector<std::uint8_t>& bytes, const std::string& text,
                     const std::vector<Inpa::LineMapEntry>& map);

// The lines of the text, each with its entry appended: " [first,end)" for a statement,
// " [start B]" and " [end B N]" for a block's start and end, B the block index.
QStringList annotatedLines(const std::string& text, const std::vector<Inpa::LineMapEntry>& map);

} // namespace testsupport
