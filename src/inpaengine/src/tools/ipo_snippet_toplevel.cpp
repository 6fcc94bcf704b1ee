/*
 * Compiles a snippet of top-level declarations (globals, functions, screens and menus) into an
 * existing model. The source is tokenized and parsed into items; a first pass inserts the blocks
 * and queues their bodies, and a second pass hands those bodies to the snippet compiler. Inserting
 * a block can shift the indices of others, so the queue keeps type and id and the index is looked
 * up again once the inserting is over. Both passes share one name table, which may belong to the
 * caller and then still holds the new globals afterwards.
 */
#include "inpaengine/src/ipo/ipo_codes.h"
#include "inpaengine/src/ipo/ipo_compile_error.h"
#include "inpaengine/src/ipo/ipo_model_transaction.h"
#include "inpaengine/src/ipo/ipo_patcher.h"
#include "inpaengine/src/tools/ipo_snippet_compiler.h"
#include "inpaengine/src/tools/snippet_lexer.h"
#include "inpaengine/src/tools/snippet_parser.h"

#include <string>
#include <vector>

using namespace Inpa;

namespace {

// A body to compile once every new block of the snippet exists.
struct PendingBody
{
    // Points into the vector given to run, so that vector must keep its elements in place until
    // the second pass is over.
    SnippetItem* item;
    std::uint8_t type;
    // An id rather than an index, since blocks inserted for later items may move this one.
    std::uint16_t id;
    // Blocks from the head to the first new LINE or ITEM.
    std::size_t headCount;
};

[[noreturn]] void failAt(int line, int column, const std::string& message)
{
    throw IpoCompileError(message, line, column);
}

[[noreturn]] void failAt(const SnippetItem& item, const std::string& message)
{
    failAt(item.line, item.column, message);
}

// Both passes of one top-level snippet over one model: the first makes every global and block,
// so that the bodies compiled by the second may use any of them, in any order.
class TopLevelCompile
{
public:
    TopLevelCompile(IpoFileModel& model, SnippetNames& names)
        : m_model(model)
        , m_names(names)
    {
    }

    void run(std::vector<SnippetItem>& items)
    {
        for (SnippetItem& item : items) {
            switch (item.kind) {
            case SnippetItem::Global:
                addGlobal(item);
                break;
            case SnippetItem::Function:
                addFunction(item);
                break;
            default:
                addHolder(item);
                break;
            }
        }
        // Made after the first pass and given the parameter lists of the new functions, so a call
        // to a function whose body is not compiled yet is still checked against its declaration.
        IpoSnippetCompiler compiler(m_model);
        compiler.declared() = m_declared;
        for (const PendingBody& pending : m_pending)
            compileBody(compiler, pending);
    }

private:
    void addGlobal(const SnippetItem& item)
    {
        if (m_names.globals.contains(item.name))
            failAt(item, "global '" + item.name + "' already declared");
        if (isExistingVariableName(item.name))
            failAt(item, "'" + item.name + "' is reserved for existing variables");
        std::uint16_t index = 0;
        // The patcher's error carries no source position here, so it is thrown again with the
        // position of the item.
        try {
            index = IpoPatcher(m_model).addGlobal(item.globalType);
        } catch (const IpoPatchError& e) {
            failAt(item, e.what());
        }
        m_names.globals[item.name] = index;
    }

    void addFunction(SnippetItem& item)
    {
        if (m_model.findBlockByName(BlockType::Function, item.name) >= 0)
            failAt(item, "function '" + item.name + "' already exists");
        // emitCall looks among the system functions first, so a new function with such a name
        // could not be called.
        if (findBuiltinByName(item.name) >= 0)
            failAt(item, "'" + item.name + "' is a system function");
        const std::uint16_t id = m_model.nextFreeBlockId(BlockType::Function);
        m_model.insertBlock(
            m_model.newBlockPosition(BlockType::Function),
            makeBlock(BlockType::Function, item.name, id, 0, {}, {}, item.line, item.column));
        // Makes the entry even when there are no parameters: an empty list says that the function
        // takes none, while a missing entry could let a call pass with whatever arguments it has.
        std::vector<CallParam>& params = m_declared[id];
        for (const SnippetParam& parameter : item.parameters)
            params.push_back({ parameter.mode, parameter.type, CallParam::NoHandle, false });
        m_pending.push_back({ &item, BlockType::Function, id, 0 });
    }

    // A SCREEN or a MENU, new or with new LINEs or ITEMs.
    void addHolder(SnippetItem& item)
    {
        const bool isScreen = item.kind == SnippetItem::Screen;
        const std::uint8_t type = isScreen ? BlockType::Screen : BlockType::Menu;
        const int existing = m_model.findBlockByName(type, item.name);
        std::vector<IpoFileBlock> added;
        std::size_t at = 0;
        std::size_t headCount = 0;
        std::uint16_t id = 0;
        if (existing < 0) {
            id = m_model.nextFreeBlockId(type);
            added.push_back(makeBlock(type, item.name, id, 0, {}, {}, item.line, item.column));
            if (isScreen)
                added.push_back(
                    makeBlock(BlockType::ScreenFunc, {}, 0, 0, {}, {}, item.line, item.column));
            // Two for a new SCREEN, whose own code sits in a second block right behind the head,
            // and one for a new MENU.
            headCount = added.size();
            at = m_model.newBlockPosition(type);
        } else {
            const auto head = static_cast<std::size_t>(existing);
            if (!item.body.empty()) {
                failAt(item,
                       std::string(isScreen ? "SCREEN " : "MENU ") + item.name
                           + " exists: only new " + (isScreen ? "LINEs" : "ITEMs")
                           + " can be added");
            }
            at = m_model.blockGroupEnd(head);
            // With the head at 10 and the group's end at 14 this is 4: two new LINEs go in at 14
            // and 15, and compileBody finds them at head + 4 and head + 5 even if the head has
            // moved by then.
            headCount = at - head;
            id = m_model.blocks[head].id;
            if (!isScreen)
                refuseUsedKeys(item, head, at);
        }
        // The children are built before the first insertion, so a key out of range is reported
        // while this group is still unchanged.
        for (const SnippetBlockItem& child : item.blockItems)
            added.push_back(childBlock(isScreen, child));
        for (std::size_t i = 0; i < added.size(); ++i)
            m_model.insertBlock(at + i, std::move(added[i]));
        m_pending.push_back({ &item, type, id, headCount });
    }

    // The key of an ITEM is kept in the flags of its block, as childBlock writes it. The search
    // stays between the head and the group's end, so the same key in another MENU does no harm.
    void refuseUsedKeys(const SnippetItem& menu, std::size_t head, std::size_t groupEnd) const
    {
        for (const SnippetBlockItem& child : menu.blockItems) {
            for (std::size_t i = head + 1; i < groupEnd; ++i) {
                const IpoFileBlock& block = m_model.blocks[i];
                if (block.type == BlockType::MenuItem && block.flags == child.key) {
                    failAt(child.line, child.column,
                           "MENU " + menu.name + " already has ITEM " + std::to_string(child.key)
                               + " (replace its code instead)");
                }
            }
        }
    }

    static IpoFileBlock childBlock(bool isScreen, const SnippetBlockItem& child)
    {
        if (isScreen) {
            return makeBlock(BlockType::Line, {}, 0, 0, child.label, child.secondText, child.line,
                             child.column);
        }
        // Comes before the cast to 16 bits, which would turn a key of 65537 into 1.
        if (child.key < 1 || child.key > 20)
            failAt(child.line, child.column, "ITEM key must be 1-20");
        return makeBlock(BlockType::MenuItem, {}, 0, static_cast<std::uint16_t>(child.key),
                         child.label, {}, child.line, child.column);
    }

    void compileBody(IpoSnippetCompiler& compiler, const PendingBody& pending)
    {
        const auto head = static_cast<std::size_t>(m_model.findBlock(pending.type, pending.id));
        SnippetItem& item = *pending.item;
        if (pending.type == BlockType::Function) {
            std::map<std::string, std::uint16_t>& locals = m_names.locals[head];
            for (std::size_t slot = 0; slot < item.parameters.size(); ++slot) {
                const std::string& name = item.parameters[slot].name;
                if (locals.contains(name))
                    failAt(item, "parameter '" + name + "' declared twice");
                // Parameters take the first local slots in the order written: for (a, b), a is
                // slot 0 and b is slot 1.
                locals[name] = static_cast<std::uint16_t>(slot);
            }
            compiler.appendParsed(head, item.body, &m_names);
            // Jumps to the end of the body, as an if that ends it makes, reach the RET.
            const int ret = m_model.isV1x() ? Version1::storedOpcode(Opcode::Ret) : Opcode::Ret;
            IpoPatcher(m_model).insertInstructions(head, m_model.blocks[head].code.size(),
                                                   { static_cast<std::uint32_t>(ret) },
                                                   InsertJumpMode::ToNew);
            return;
        }
        if (!item.body.empty()) {
            // The code of a SCREEN belongs to the block behind its head, that of a MENU to the
            // head itself.
            const std::size_t own = pending.type == BlockType::Screen ? head + 1 : head;
            compiler.appendParsed(own, item.body, &m_names);
        }
        // The new children follow the headCount blocks in the order they were written, so child k
        // needs no lookup of its own.
        for (std::size_t k = 0; k < item.blockItems.size(); ++k)
            compiler.appendParsed(head + pending.headCount + k, item.blockItems[k].body, &m_names);
    }

    IpoFileModel& m_model;
    SnippetNames& m_names;
    IpoSnippetCompiler::Declared m_declared;
    std::vector<PendingBody> m_pending;
};

} // namespace

namespace Inpa {

void IpoSnippetCompiler::compileTopLevel(IpoFileModel& model, const std::string& source,
                                         SnippetNames* names)
{
    SnippetNames ownNames;
    SnippetNames& table = names ? *names : ownNames;
    // Block indices are about to move.
    table.locals.clear();
    asModelTransaction(model, [&] {
        SnippetLexer lexer(source);
        SnippetParser parser(lexer.tokenize());
        std::vector<SnippetItem> items = parser.parseTopLevel();
        TopLevelCompile(model, table).run(items);
    });
}

} // namespace Inpa
