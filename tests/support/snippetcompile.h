#pragma once

#include "inpaengine/src/ipo/ipo_file_model.h"
#include "inpaengine/src/tools/ipo_snippet_compiler.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Inpa {
class VM;
}

namespace testsupport {

// The editable model of an IPO file from the assembler's text form, statements separated by '|'.
IpoFileModel snippetModel(const QString& text);

// Words as "load const int 5 | pushr 0x02 0 | move 0x00 1": canonical mnemonic, hexadecimal
// sub-kind and decimal operand; a constant load shows the constant's type and value instead.
QString describeWords(const IpoFileModel& model, const std::vector<std::uint32_t>& code);
// The same, with every push of a value, a constant load or an immediate, as "push <type>
// <value>", and a CALLE as the descriptor it names: code that pushes the same values and calls
// the same imports reads the same, wherever the values come from.
QString describePushedValues(const IpoFileModel& model, const std::vector<std::uint32_t>& code);

struct SnippetCompile
{
    std::vector<std::uint32_t> code;
    // "line:column message", empty when the snippet compiled.
    QString error;
    std::uint64_t position = 0;
    LocalsInsertion report;
};

// Parses the statements and compiles them for the block as if they stood at position.
SnippetCompile compileSnippet(Inpa::IpoSnippetCompiler& compiler, std::size_t block,
                              const std::string& source, std::uint64_t position = 0,
                              SnippetNames* names = nullptr);

// Loads the model's bytes with the engine's loader and runs the FUNCTION with the id in a VM,
// after prepare (which may set globals); every global as describeEntry shows it, then the VM's
// errors.
QStringList globalsAfterRun(const IpoFileModel& model, int functionId = 0,
                            const std::function<void(Inpa::VM&)>& prepare = {});
// The same with the bool global g_01 set to condition first; the globals from g_01 on.
QStringList globalsAfterRunWithG01(const IpoFileModel& model, int functionId, bool condition);

} // namespace testsupport
