/*
 * Loads an IPO file into the program the interpreter runs. loadIpoFile reads the whole file into
 * memory, and parseIpo has an IpoReader take the file header and then store one block after
 * another in the program.
 */
#include "inpaengine/src/ipo/ipo_loader.h"

#include "diagnostics/logformat.h"
#include "inpaengine/src/base/engine_logger.h"
#include "inpaengine/src/ipo/ipo_reader.h"

#include <QFile>

#include <stdexcept>

namespace Inpa {

namespace {

bool isEndBlock(const IpoBlockHeader& header)
{
    // All three must hold: a block of type 0 with a name or a count goes to storeBlock like the
    // others.
    return header.type == BlockType::End && header.name.empty() && header.count == 0;
}

} // namespace

IpoProgram parseIpo(const std::vector<std::uint8_t>& bytes)
{
    IpoProgram program;
    IpoReader reader(bytes);
    reader.readHeader(program);
    // Ends at the end block, leaving bytes behind it unread, or at the end of the data.
    while (!reader.atEnd()) {
        const IpoBlockHeader header = reader.readBlockHeader();
        if (isEndBlock(header))
            break;
        reader.storeBlock(program, header);
    }
    return program;
}

std::vector<std::uint8_t> readIpoFileBytes(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("Cannot open file: " + path);
    const QByteArray data = file.readAll();
    // readAll cannot report a failure itself, so without this check a partly read file would pass
    // as whole.
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error("Cannot read file: " + path);
    return std::vector<std::uint8_t>(data.begin(), data.end());
}

IpoProgram loadIpoFile(const std::string& path)
{
    IpoProgram program = parseIpo(readIpoFileBytes(path));
    KLOG_DEBUG(engineLogger(),
               "loaded %s: %d functions, %d screens, %d menus, %d globals, %d constants", path,
               program.functions.size(), program.screens.size(), program.menus.size(),
               program.globals.types.size(), program.constants.entries.size());
    return program;
}

} // namespace Inpa
