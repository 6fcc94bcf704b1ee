/*
 * Turns the assembler's text form into a loaded program and runs its function blocks on a VM that
 * belongs to the test. Results come back as text: describeEntry renders a stack entry, and global
 * applies it to the root context, which all runs share.
 */
#include "support/inpascript.h"

#include "inpaengine/src/ipo/ipo_codes.h"
#include "inpaengine/src/ipo/ipo_loader.h"
#include "inpaengine/src/ipo/ipo_text_assembler.h"

namespace testsupport {

// Every '|' becomes a line feed, even one inside a quoted text, so constants cannot contain that
// character. Source already written with line feeds passes unchanged.
Inpa::IpoProgram inpaProgram(const QString& source)
{
    QString text = source;
    text.replace(QLatin1Char('|'), QLatin1Char('\n'));
    return Inpa::parseIpo(IpoTextAssembler::toBytes(text.toStdString()));
}

QString describeEntry(const Inpa::StackEntry& entry)
{
    // A reference is described by its scope and index alone; its value is not looked at.
    if (entry.isReference) {
        const char* scope = Inpa::scopeWord(entry.scope);
        return QStringLiteral("ref %1#%2").arg(QLatin1String(scope ? scope : "?")).arg(entry.index);
    }
    struct Visit
    {
        QString operator()(std::monostate) const { return QStringLiteral("-"); }
        QString operator()(bool b) const
        {
            return b ? QStringLiteral("true") : QStringLiteral("false");
        }
        QString operator()(std::int32_t i) const { return QString::number(i); }
        // Four fixed decimals keep expected texts short, but values that differ later look equal:
        // 1.00001 and 1.00004 both read "1.0000".
        QString operator()(double d) const { return QString::number(d, 'f', 4); }
        QString operator()(const std::string& s) const
        {
            return QLatin1Char('"') + QString::fromStdString(s) + QLatin1Char('"');
        }
    };
    // The word comes from the declared type and the rest from the value actually held, so an entry
    // in which the two disagree shows it in the text.
    const char* word = Inpa::valueTypeWord(entry.valueType);
    return QLatin1String(word ? word : "?") + QLatin1Char(' ') + std::visit(Visit(), entry.value);
}

InpaScript::InpaScript(const QString& source)
    : program(inpaProgram(source))
    , vm(std::make_unique<Inpa::VM>(&program, &ui))
{
    QObject::connect(vm.get(), &Inpa::VM::error, vm.get(),
                     [this](const QString& message) { errors << message; });
}

// The id must be that of a function block in the program, as the lookup has no fallback.
void InpaScript::run(int id)
{
    vm->execute(&program.functions.at(static_cast<std::uint16_t>(id)), vm->rootContext.get());
}

QString InpaScript::global(int index) const
{
    return describeEntry(vm->rootContext->globals->at(static_cast<std::size_t>(index)));
}

void InpaScript::setGlobal(int index, const Inpa::StackEntry& entry)
{
    vm->rootContext->globals->at(static_cast<std::size_t>(index)) = entry;
}

} // namespace testsupport
