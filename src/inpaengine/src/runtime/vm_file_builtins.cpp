/*
 * Gives scripts text file access, growable string arrays and byte structures. Handlers pop their
 * arguments last one first and store results through references, while the data itself lives in
 * the VM: scriptFile, stringArrays and the structure buffers. Arrays and structures are addressed
 * by the integer handles their create calls hand out. The structure accessors each both read and
 * write, and structureMode, set by an earlier call, decides which.
 */
#include "inpaengine/src/base/path_case.h"
#include "inpaengine/src/ipo/builtin_library.h"
#include "inpaengine/src/runtime/inpa_host_imports.h"
#include "inpaengine/src/runtime/vm.h"

#include "diagnostics/logformat.h"

#include <QFileInfo>

#include <algorithm>
#include <array>
#include <stdexcept>

// The script's one text file, its string arrays and its structures. A handle or index that names
// nothing does nothing, or reads as empty or 0.
namespace Inpa::builtins {

// Tries the path as given, then the same path below the base directory, then its bare file name
// there. For sub\a.txt the last two are sub/a.txt and a.txt below the base. If none is a file,
// AnyName still returns the bare name in the base directory, so a new file can be made there;
// otherwise the direct path comes back. The result may therefore name no existing file.
QString locateScriptFile(const VM& vm, const std::string& name, BaseFallback fallback)
{
    const QString path = QString::fromStdString(name).replace(QLatin1Char('\\'), QLatin1Char('/'));
    // A host, if there is one, resolves the direct path; the candidates below the base directory
    // do not go through it.
    const QString direct = vm.hostImports
        ? QString::fromStdString(vm.hostImports->resolveFilePath(path.toStdString()))
        : matchPathCase(path);
    if (vm.baseDirectory.isEmpty() || QFileInfo(direct).isFile())
        return direct;
    const QString below = matchPathCase(joinInside(vm.baseDirectory, path));
    if (QFileInfo(below).isFile())
        return below;
    const QString byName = matchPathCase(joinInside(vm.baseDirectory, QFileInfo(path).fileName()));
    if (fallback == BaseFallback::AnyName || QFileInfo(byName).isFile())
        return byName;
    return direct;
}

namespace {

void fileOpen(VM& vm, ExecutionContext& c)
{
    const QString mode = QString::fromStdString(c.popString()).toLower();
    const std::string name = c.popString();
    // The previous file is given up before the new one is tried, so after a failed open no file is
    // open and later writes cannot land in the old one.
    vm.scriptFile.reset();

    // A w is looked for before an a, so "aw" truncates. A mode with neither letter opens for
    // reading.
    QIODevice::OpenMode flags = QIODevice::Text;
    if (mode.contains(QLatin1Char('w')))
        flags |= QIODevice::WriteOnly | QIODevice::Truncate;
    else if (mode.contains(QLatin1Char('a')))
        flags |= QIODevice::WriteOnly | QIODevice::Append;
    else
        flags |= QIODevice::ReadOnly;

    // Built aside and handed to the VM only once it is open, so scriptFile is either null or
    // usable.
    auto opened = std::make_unique<ScriptTextFile>();
    opened->file.setFileName(locateScriptFile(vm, name, BaseFallback::AnyName));
    if (!opened->file.open(flags)) {
        KLOG_DEBUG(vm.logger(), "FILEOPEN FAILED: %s %s", opened->file.fileName(),
                   opened->file.errorString());
        return;
    }
    // The stream keeps a pointer to the file beside it. Both live in one heap object, so moving
    // the unique_ptr does not disturb that pointer.
    opened->stream.setDevice(&opened->file);
    opened->mode = mode;
    KLOG_DEBUG(vm.logger(), "FILEOPEN: %s mode: %s", opened->file.fileName(), mode);
    vm.scriptFile = std::move(opened);
}

void fileClose(VM& vm, ExecutionContext&)
{
    if (!vm.scriptFile)
        return;
    KLOG_DEBUG(vm.logger(), "FILECLOSE: %s", vm.scriptFile->file.fileName());
    vm.scriptFile.reset();
}

void fileWrite(VM& vm, ExecutionContext& c)
{
    const std::string text = c.popString();
    // A file opened for reading takes nothing, and says nothing about it.
    if (!vm.scriptFile || !vm.scriptFile->file.isWritable())
        return;
    QTextStream& stream = vm.scriptFile->stream;
    stream << QString::fromStdString(text) << '\n';
    // Pushes each line out of the stream's buffer at once, so it does not wait for fileClose.
    stream.flush();
}

// A line longer than kMaxFileLineLength comes in pieces.
void fileRead(VM& vm, ExecutionContext& c)
{
    const StackEntry endOfFile = c.pop();
    const StackEntry line = c.pop();
    ScriptTextFile* const open = vm.scriptFile.get();
    // The end is reported by the read that finds nothing left, not by the one that takes the last
    // line: a file of two lines gives false, false, then true with an empty string. No open file,
    // or one opened for writing, looks the same as the end.
    if (open && open->file.isReadable() && !open->stream.atEnd()) {
        storeString(c, line, open->stream.readLine(VM::kMaxFileLineLength).toStdString());
        storeBool(c, endOfFile, false);
    } else {
        storeString(c, line, std::string());
        storeBool(c, endOfFile, true);
    }
}

// Returns null for an unknown handle, which callers must check. The pointer goes into the map's
// own entry and is valid until that array is destroyed.
std::vector<std::string>* findArray(VM& vm, int handle)
{
    const auto found = vm.stringArrays.find(handle);
    return found == vm.stringArrays.end() ? nullptr : &found->second;
}

void arrayCreate(VM& vm, ExecutionContext& c)
{
    const StackEntry handleOut = c.pop();
    const StackEntry rc = c.pop();
    // Counts the arrays that exist now, so destroying one makes room again. A refusal stores
    // handle 0 and rc false.
    if (vm.stringArrays.size() >= VM::kMaxStringArrays) {
        KLOG_WARN(vm.logger(), "StrArrayCreate: %d string arrays exist, no more are made",
                  vm.stringArrays.size());
        storeInt(c, handleOut, 0);
        storeBool(c, rc, false);
        return;
    }
    // The counter only moves forward here, so a destroyed array's handle is not given to the next
    // one.
    const int handle = vm.nextStringArrayHandle++;
    // The subscript alone creates the empty array under the new handle.
    vm.stringArrays[handle];
    storeInt(c, handleOut, handle);
    storeBool(c, rc, true);
    KLOG_DEBUG(vm.logger(), "  StrArrayCreate handle=%d", handle);
}

// Removes array and handle together; erasing an unknown handle has no effect.
void arrayDestroy(VM& vm, ExecutionContext& c)
{
    vm.stringArrays.erase(c.popInt());
}

// Writing past the end makes the array grow: with 2 entries, a write to index 5 makes 6, and 2 to
// 4 are empty strings. An unknown handle or a negative index is ignored.
void arrayWrite(VM& vm, ExecutionContext& c)
{
    std::string text = c.popString();
    const int index = c.popInt();
    std::vector<std::string>* const array = findArray(vm, c.popInt());
    if (!array || index < 0)
        return;
    // Bounds what a single write can allocate, since the resize fills every slot up to index. The
    // throw ends the running script block with an error.
    if (index >= VM::kMaxStringArrayEntries)
        throw std::length_error("String array index too large: " + std::to_string(index));
    if (static_cast<std::size_t>(index) >= array->size())
        array->resize(static_cast<std::size_t>(index) + 1);
    (*array)[static_cast<std::size_t>(index)] = std::move(text);
}

// Stores an empty string for a bad handle or index, so the script cannot tell that from an entry
// that is empty.
void arrayRead(VM& vm, ExecutionContext& c)
{
    const StackEntry out = c.pop();
    const int index = c.popInt();
    const std::vector<std::string>* const array = findArray(vm, c.popInt());
    const bool inside = array && index >= 0 && static_cast<std::size_t>(index) < array->size();
    storeString(c, out, inside ? (*array)[static_cast<std::size_t>(index)] : std::string());
}

// Counts slots, gaps included: one write to index 5 of a new array gives 6.
void arrayCount(VM& vm, ExecutionContext& c)
{
    const StackEntry out = c.pop();
    const std::vector<std::string>* const array = findArray(vm, c.popInt());
    storeInt(c, out, array ? static_cast<std::int32_t>(array->size()) : 0);
}

// Empties the array but keeps its handle usable, unlike arrayDestroy. Swapping with a temporary
// also gives the memory back, which clear would not.
void arrayDelete(VM& vm, ExecutionContext& c)
{
    if (std::vector<std::string>* const array = findArray(vm, c.popInt()))
        std::vector<std::string>().swap(*array);
}

void createStructure(VM& vm, ExecutionContext& c)
{
    const int length = c.popInt();
    const StackEntry out = c.pop();
    const int handle = vm.createStructure(length);
    storeLong(c, out, handle);
    KLOG_DEBUG(vm.logger(), "  CreateStructure length=%d handle=%d", length, handle);
}

// Any mode but 0 makes the structure accessors read into the script's variable; 0 makes them write
// from it. The setting holds for every structure until the next call.
void setStructureMode(VM& vm, ExecutionContext& c)
{
    vm.structureMode = c.popInt();
    KLOG_DEBUG(vm.logger(), "  SetStructureMode mode=%d", vm.structureMode);
}

struct NumberField
{
    const char* name;
    std::size_t width;
    // The type a script variable receives on a read; a write does not use it.
    std::uint8_t resultType;
};

// StructureByte, StructureInt and StructureLong: little-endian fields of 1, 2 and 4 bytes.
template<const NumberField& field> void structureNumber(VM& vm, ExecutionContext& c)
{
    // A reference in both modes: a read stores through it, a write fetches the number from it.
    const StackEntry value = c.pop();
    const int offset = c.popInt();
    const int handle = c.popInt();
    if (vm.structureMode != 0) {
        std::int32_t read = 0;
        if (field.width == 1)
            read = vm.readStructureByte(handle, offset);
        else if (field.width == 2)
            read = static_cast<std::int16_t>(vm.readStructureWord(handle, offset));
        else
            read = vm.readStructureDword(handle, offset);
        c.storeToRef(value, StackEntry(field.resultType, read));
        KLOG_DEBUG(vm.logger(), "  %s READ handle=%d offset=%d val=%d", field.name, handle, offset,
                   read);
        return;
    }
    const std::int32_t written = c.dereference(value).toInt();
    // A null pointer means there is nowhere to write, and the number is dropped. Otherwise the low
    // byte goes first: 0x1234 in two bytes becomes 34 12. Higher bits that do not fit are lost, so
    // 300 written as a byte leaves 44. Shifting the unsigned copy keeps negative numbers well
    // defined.
    if (std::uint8_t* const bytes = vm.structureField(handle, offset, field.width)) {
        const auto bits = static_cast<std::uint32_t>(written);
        for (std::size_t i = 0; i < field.width; ++i)
            bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
    KLOG_DEBUG(vm.logger(), "  %s WRITE handle=%d offset=%d val=%d", field.name, handle, offset,
               written);
}

// These need static storage because structureNumber takes them by reference as template arguments;
// each gives a separate function for the table.
constexpr NumberField kByteField{ "StructureByte", 1, ValueType::Byte };
constexpr NumberField kIntField{ "StructureInt", 2, ValueType::Int };
constexpr NumberField kLongField{ "StructureLong", 4, ValueType::Long };

// Reads stop at the first zero byte, after length bytes (256 when length is below 1) or at the
// buffer's end; a write that fills the rest of the buffer leaves no zero.
void structureString(VM& vm, ExecutionContext& c)
{
    const StackEntry value = c.pop();
    // Matters to reads alone, but is popped in both modes because offset and handle lie beneath
    // it.
    const int length = c.popInt();
    const int offset = c.popInt();
    const int handle = c.popInt();
    if (vm.structureMode != 0) {
        const std::string read = vm.readStructureString(handle, offset, length >= 1 ? length : 256);
        storeString(c, value, read);
        KLOG_DEBUG(vm.logger(), "  StructureString READ handle=%d offset=%d val='%s'", handle,
                   offset, read);
        return;
    }
    const std::string text = c.dereference(value).toString();
    // Asks for one byte only, as the text is cut to the room that is left. With 8 bytes of room,
    // "ABC" is copied and followed by a zero, while a text of 10 characters fills all 8.
    if (std::uint8_t* const bytes = vm.structureField(handle, offset, 1)) {
        const std::size_t room = vm.structureRoom(handle, offset);
        const std::size_t n = std::min(room, text.size());
        std::copy_n(text.begin(), n, bytes);
        if (n < room)
            bytes[n] = 0;
    }
    KLOG_DEBUG(vm.logger(), "  StructureString WRITE handle=%d offset=%d", handle, offset);
}

// Each structureNumber entry is an instantiation with its own width and result type, so the field
// size is fixed by the built-in number and not by an argument.
constexpr std::array kCases{
    Case{ 0x79, fileOpen },
    Case{ 0x7A, fileClose },
    Case{ 0x7B, fileWrite },
    Case{ 0x7C, fileRead },
    Case{ 0x8C, arrayCreate },
    Case{ 0x8D, arrayDestroy },
    Case{ 0x8E, arrayWrite },
    Case{ 0x8F, arrayRead },
    Case{ 0x90, arrayCount },
    Case{ 0x91, arrayDelete },
    Case{ 0x9A, createStructure },
    Case{ 0x9B, setStructureMode },
    Case{ 0x9C, structureNumber<kByteField> },
    Case{ 0x9D, structureNumber<kIntField> },
    Case{ 0x9E, structureNumber<kLongField> },
    Case{ 0x9F, structureString },
};

} // namespace

// Points at the static table, so the span stays valid after the call.
std::span<const Case> fileCases()
{
    return kCases;
}

} // namespace Inpa::builtins
