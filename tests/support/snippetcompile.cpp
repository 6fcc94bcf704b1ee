/*
 * Compiles script snippets against an assembled model and makes the result readable for
 * comparison. snippetModel() assembles the model, compileSnippet() lexes, parses and compiles
 * source into code words, and the describe functions print such words as text. globalsAfterRun()
 * instead judges code by its effect: it runs one function in a VM and lists the globals it leaves,
 * followed by any errors.
 */
#include "support/snippetcompile.h"

#include "inpaengine/src/ipo/ipo_codes.h"
#include "inpaengine/src/ipo/ipo_compile_error.h"
#include "inpaengine/src/ipo/ipo_loader.h"
#include "inpaengine/src/ipo/ipo_text_assembler.h"
#include "inpaengine/src/runtime/vm.h"
#include "inpaengine/src/tools/snippet_lexer.h"
#include "inpaengine/src/tools/snippet_parser.h"
#include "support/inpascript.h"

#include <QSignalSpy>

#include <QStringList>

namespace testsupport {

// A bar in the text stands for a line break, so a model can be written on one line; the text can
// therefore hold no literal bar.
IpoFileModel snippetModel(const QString& text)
{
    QString lines = text;
    lines.replace(QLatin1Char('|'), QLatin1Char('\n'));
    return IpoFileModel::fromBytes(IpoTextAssembler::toBytes(lines.toStdString()));
}

namespace {

// Prints one entry per code word. With valuesOnly, a constant load and an immediate push of the
// same type and value read the same, so two encodings of one value compare equal; without it, they
// stay distinct.
QString describeWordsAs(const IpoFileModel& model, const std::vector<std::uint32_t>& code,
                        bool valuesOnly)
{
    const bool v1 = model.isV1x();
    const int constants = model.constantsBlockIndex();
    QStringList out;
    for (const std::uint32_t word : code) {
        // A word holds the opcode in its low byte, the sub-code in the next and the operand in the
        // upper 16 bits: 0x00030201 is opcode 1, sub-code 2, operand 3. The opcode is made
        // canonical first, so that the comparisons below hold for v1 models too.
        const std::uint8_t op = canonicalOpcode(static_cast<std::uint8_t>(word & 0xFF), v1);
        const auto sub = static_cast<std::uint8_t>(word >> 8);
        const auto operand = static_cast<std::uint16_t>(word >> 16);
        // An opcode without a word gives null and is printed by its number.
        const char* mnemonic = Inpa::opcodeWord(op);
        const QString name
            = mnemonic ? QString::fromLatin1(mnemonic) : QStringLiteral("op%1").arg(op);
        const QString pushed = valuesOnly ? QStringLiteral("push") : QStringLiteral("load const");
        // A model without a constants block has a negative index, and an operand may lie past the
        // last constant; both cases fall through to the plain form at the end instead of reading
        // out of range.
        if (op == Inpa::Opcode::Load && sub == Inpa::Scope::Const && constants >= 0
            && operand < model.blocks[static_cast<std::size_t>(constants)].constants.size()) {
            const IpoFileConstant& c
                = model.blocks[static_cast<std::size_t>(constants)].constants[operand];
            out << QStringLiteral("%1 %2 %3")
                       .arg(pushed, QString::fromStdString(valueTypeName(model.valueType(c))),
                            QString::fromStdString(model.constantText(c)));
            continue;
        }
        // The interpreter reads no sub-code of CALLE, only the descriptor it names.
        if (valuesOnly && op == Inpa::Opcode::CallE && constants >= 0
            && operand < model.blocks[static_cast<std::size_t>(constants)].constants.size()) {
            out << QStringLiteral("calle ")
                    + QString::fromStdString(model.constantText(
                        model.blocks[static_cast<std::size_t>(constants)].constants[operand]));
            continue;
        }
        if (valuesOnly && op == Inpa::Opcode::PushImm) {
            // The sub-code and operand together form the value, so it is decoded into a stack
            // entry before its type and value are printed.
            const Inpa::StackEntry value = Inpa::StackEntry::immediate(sub, operand);
            out << QStringLiteral("%1 %2 %3")
                       .arg(pushed, QString::fromStdString(valueTypeName(value.valueType)),
                            value.valueType == Inpa::ValueType::Bool
                                ? QLatin1String(value.toBool() ? "true" : "false")
                                : QString::number(value.toInt()));
            continue;
        }
        // The sub-code is padded to two upper-case hex digits, so 10 reads 0x0A, while the operand
        // stays decimal.
        out << QStringLiteral("%1 0x%2 %3")
                   .arg(name,
                        QString::number(sub, 16).toUpper().rightJustified(2, QLatin1Char('0')))
                   .arg(operand);
    }
    return out.join(QStringLiteral(" | "));
}

} // namespace

QString describeWords(const IpoFileModel& model, const std::vector<std::uint32_t>& code)
{
    return describeWordsAs(model, code, false);
}

QString describePushedValues(const IpoFileModel& model, const std::vector<std::uint32_t>& code)
{
    return describeWordsAs(model, code, true);
}

SnippetCompile compileSnippet(Inpa::IpoSnippetCompiler& compiler, std::size_t block,
                              const std::string& source, std::uint64_t position,
                              SnippetNames* names)
{
    SnippetCompile result;
    // Set before compiling, because the compiler is handed the position held in the result.
    result.position = position;
    try {
        // An error in the lexer or parser leaves result.code empty, since the compiler has not run
        // yet. Only IpoCompileError becomes result.error; other exceptions reach the caller.
        Inpa::SnippetLexer lexer(source);
        Inpa::SnippetParser parser(lexer.tokenize());
        Inpa::SnippetStmtList statements = parser.parseStatementsToEnd();
        compiler.compileParsed(result.code, block, statements, result.position, names,
                               &result.report);
    } catch (const Inpa::IpoCompileError& e) {
        // Reads as line, colon, column, then the message, for example 2:5 followed by the text.
        result.error = QStringLiteral("%1:%2 %3")
                           .arg(e.line())
                           .arg(e.column())
                           .arg(QString::fromStdString(e.message()));
    }
    return result;
}

QStringList globalsAfterRun(const IpoFileModel& model, int functionId,
                            const std::function<void(Inpa::VM&)>& prepare)
{
    // The model goes through its byte form and back, so the run also covers writing and parsing
    // it.
    const Inpa::IpoProgram program = Inpa::parseIpo(model.toBytes());
    Inpa::VM vm(&program, nullptr);
    // Created before prepare() is called, so that errors raised there are collected as well.
    QSignalSpy errors(&vm, &Inpa::VM::error);
    if (prepare)
        prepare(vm);
    // The id is cut to 16 bits, so it must lie between 0 and 65535; at() throws when the program
    // has no such function.
    vm.execute(&program.functions.at(static_cast<std::uint16_t>(functionId)), vm.rootContext.get());
    QStringList out;
    for (const Inpa::StackEntry& entry : *vm.rootContext->globals)
        out << describeEntry(entry);
    // Errors follow the globals in the same list, so a comparison with the expected globals fails
    // when the run reported one.
    for (const QList<QVariant>& error : errors)
        out << error.at(0).toString();
    return out;
}

// Sets global 1 to the condition before the run and leaves global 0 out of the answer. The model
// needs at least two globals; with three, the list holds globals 1 and 2, then any errors. Its
// first entry is global 1 as the run left it, which need not be the condition any more.
QStringList globalsAfterRunWithG01(const IpoFileModel& model, int functionId, bool condition)
{
    return globalsAfterRun(model, functionId,
                           [condition](Inpa::VM& vm) {
                               vm.rootContext->globals->at(1)
                                   = Inpa::StackEntry(Inpa::ValueType::Bool, condition);
                           })
        .mid(1);
}

} // namespace testsupport
