/*
 * Checks a loaded IpoFileModel and returns a list of findings. run looks at the header first, then
 * collect records the block ids and the sizes of the data blocks, and checkBlock goes through the
 * blocks and tests their texts, constants and instructions against those records. collect has to
 * come first because an instruction may refer to a block that stands later in the file. A problem
 * does not end the run, so one pass can report many, and formatFinding turns a finding into a line
 * of text.
 */
#include "inpaengine/src/ipo/ipo_validator.h"

#include "inpaengine/src/ipo/builtin_catalog.h"
#include "inpaengine/src/ipo/ipo_codes.h"

using namespace Inpa;

namespace {

// formatFinding prints any severity other than this one as a warning.
constexpr int kError = 0;
constexpr int kWarning = 1;
// The message in checkBlock spells this limit out as text and has to change with it.
constexpr std::size_t kMaxItems = 65535;

std::string number(std::size_t v)
{
    return std::to_string(v);
}

// Of several data blocks each replaces the one before when the file is loaded; edits go to the
// same one.
std::string liveBlockNote(int blocks, int live)
{
    // With no block or a single one there is nothing to choose between, so the note stays empty
    // and the caller's message ends there.
    if (blocks < 2)
        return {};
    return ": INPA.exe uses the last, block #" + std::to_string(live) + ", and so do edits";
}

// In these scopes the operand of a PushRef is the id of a block and not an index into a table.
bool isHandleScope(std::uint8_t sub)
{
    return sub == Scope::Screen || sub == Scope::Menu || sub == Scope::StateMachine;
}

} // namespace

IpoValidator::IpoValidator(const IpoFileModel& model)
    : m_model(model)
    , m_v1x(model.isV1x())
{
}

// A new validator is made for each run, so ids and counts from one model cannot leak into the
// next. The findings are moved out because the object ends here.
std::vector<IpoFinding> IpoValidator::validate(const IpoFileModel& model)
{
    IpoValidator validator(model);
    validator.run();
    return std::move(validator.m_findings);
}

// A block of -1 means the finding concerns the whole file, and an index of -1 the whole block.
// Otherwise the index counts constants or instructions, depending on the block.
void IpoValidator::add(int severity, int block, int index, std::string message)
{
    m_findings.push_back({ severity, block, index, std::move(message) });
}

void IpoValidator::run()
{
    if (m_model.major != 5 || m_model.minor != 0) {
        add(kWarning, -1, -1,
            "Version " + number(m_model.major) + "." + number(m_model.minor)
                + ": INPA.exe only loads its own version (5.0 in all known files)");
    }
    // checkIpoText gives an empty string for a valid text and otherwise a reason, which is put
    // behind a prefix. The block texts and string constants are handled the same way.
    const std::string magic = checkIpoText(m_model.magic, kIpoMagicLimit);
    if (!magic.empty())
        add(kError, -1, -1, "Header magic " + magic);

    // Fills the id sets and counts that the block checks and the two tests below read.
    collect();
    if (m_constantBlocks != 1) {
        add(kWarning, -1, -1,
            number(static_cast<std::size_t>(m_constantBlocks))
                + " Constant Data blocks (expected 1)"
                + liveBlockNote(m_constantBlocks, m_liveConstants));
    }
    if (m_globalBlocks != 1) {
        add(kWarning, -1, -1,
            number(static_cast<std::size_t>(m_globalBlocks)) + " Global Data blocks (expected 1)"
                + liveBlockNote(m_globalBlocks, m_liveGlobals));
    }
    for (std::size_t b = 0; b < m_model.blocks.size(); ++b)
        checkBlock(static_cast<int>(b));
}

// Gathers what instructions can refer to. The ids go into sets, so two blocks with the same type
// and id count as one and are not reported.
void IpoValidator::collect()
{
    for (std::size_t b = 0; b < m_model.blocks.size(); ++b) {
        const IpoFileBlock& block = m_model.blocks[b];
        switch (block.type) {
        case BlockType::Screen:
            m_screens.insert(block.id);
            break;
        case BlockType::Menu:
            m_menus.insert(block.id);
            break;
        case BlockType::StateMachine:
            m_stateMachines.insert(block.id);
            break;
        case BlockType::Function:
            m_functions.insert(block.id);
            break;
        case BlockType::Constants:
            ++m_constantBlocks;
            // Assigned and not added up, because the last block replaces the earlier ones. With
            // blocks of 10 and then 3 constants the count is 3, and index 5 is out of range
            // although the first block had it.
            m_constantCount = block.constants.size();
            m_liveConstants = static_cast<int>(b);
            break;
        case BlockType::Globals:
            ++m_globalBlocks;
            m_globalCount = block.globals.size();
            m_liveGlobals = static_cast<int>(b);
            break;
        default:
            break;
        }
    }
}

// An unknown type does not end the checks: the texts and the item count are still tested, so one
// block can give several findings.
void IpoValidator::checkBlock(int b)
{
    const IpoFileBlock& block = m_model.blocks[static_cast<std::size_t>(b)];
    if (!isKnownIpoBlockType(block.type))
        add(kError, b, -1, "Unknown block type");
    // Pointers avoid copying the texts. The trailing blank in each label separates it from the
    // reason added below.
    const std::pair<const char*, const std::string*> texts[] = {
        { "Block name ", &block.name },
        { "Block arg1 ", &block.arg1 },
        { "Block arg2 ", &block.arg2 },
    };
    for (const auto& [what, text] : texts) {
        const std::string reason = checkIpoText(*text, kIpoLabelLimit);
        if (!reason.empty())
            add(kError, b, -1, what + reason);
    }
    if (block.itemCount() > kMaxItems)
        add(kError, b, -1, number(block.itemCount()) + " items (max 65535)");
    if (block.kind() == IpoBlockKind::Constants)
        checkConstants(b);
    else if (block.kind() == IpoBlockKind::Code)
        checkCode(b);
}

// Runs for each Constants block, including one that a later block replaces.
void IpoValidator::checkConstants(int b)
{
    const IpoFileBlock& block = m_model.blocks[static_cast<std::size_t>(b)];
    // The range of accepted type codes depends on the version: 1 to 5 for 1.x files, otherwise 1
    // up to ULong.
    const std::uint8_t lastValid = m_v1x ? 5 : ValueType::ULong;
    for (std::size_t k = 0; k < block.constants.size(); ++k) {
        const IpoFileConstant& constant = block.constants[k];
        const int index = static_cast<int>(k);
        if (constant.type < 1 || constant.type > lastValid) {
            add(kError, b, index,
                "Constant type " + number(constant.type) + " is rejected by INPA.exe");
            // Without a valid type there is no size to compare the payload with, so the remaining
            // checks are skipped.
            continue;
        }
        // A negative size marks a type whose payload is a text of any length. It is then checked
        // as a string, while the other types must match their size exactly.
        const int size = constantPayloadSize(constant.type, m_v1x);
        if (size >= 0 && constant.payload.size() != static_cast<std::size_t>(size)) {
            add(kError, b, index,
                "Constant payload is " + number(constant.payload.size()) + " bytes, type needs "
                    + number(static_cast<std::size_t>(size)));
        } else if (size < 0) {
            const std::string reason = checkIpoText(
                std::string(constant.payload.begin(), constant.payload.end()), kIpoStringLimit);
            if (!reason.empty())
                add(kError, b, index, "String constant " + reason);
        }
    }
}

void IpoValidator::checkCode(int b)
{
    const IpoFileBlock& block = m_model.blocks[static_cast<std::size_t>(b)];
    for (std::size_t ip = 0; ip < block.code.size(); ++ip)
        checkInstruction(b, static_cast<int>(ip), block.code[ip], block.code.size());
}

// Splits the word into opcode, sub-code and operand and checks the operand by what the opcode uses
// it for. The block size serves as the limit for jumps.
void IpoValidator::checkInstruction(int b, int ip, std::uint32_t word, std::size_t blockSize)
{
    // The lowest byte is the opcode, the next the sub-code, and the upper half the operand:
    // 0x00075210 gives 0x10, 0x52 and 7. The opcode is mapped to the common numbering first, so
    // one switch serves both versions.
    const std::uint8_t opcode = canonicalOpcode(static_cast<std::uint8_t>(word & 0xFF), m_v1x);
    const auto sub = static_cast<std::uint8_t>((word >> 8) & 0xFF);
    const auto x = static_cast<std::uint16_t>(word >> 16);
    switch (opcode) {
    case Opcode::Load:
    case Opcode::PushRef:
    case Opcode::LoadInOutRef:
    case Opcode::PushR:
    case Opcode::PushRefStore:
        // The handle case has to be tested before the index cases, and only for PushRef. Scopes
        // other than const and global, such as local, have no limit checked here.
        if (opcode == Opcode::PushRef && isHandleScope(sub)) {
            checkHandle(b, ip, sub, x);
        } else if (sub == Scope::Const && x >= m_constantCount) {
            add(kError, b, ip,
                "Constant index " + number(x) + " out of range (" + number(m_constantCount)
                    + " constants)");
        } else if (sub == Scope::Global && x >= m_globalCount) {
            add(kError, b, ip,
                "Global index " + number(x) + " out of range (" + number(m_globalCount)
                    + " globals)");
        }
        break;
    case Opcode::Jmp:
    case Opcode::JmpNz:
        // A target equal to the block size is allowed, since it means the end of the block. With
        // 10 instructions, 10 passes and 11 is reported.
        if (x > blockSize) {
            add(kError, b, ip,
                "Jump target " + number(x) + " outside block (size " + number(blockSize) + ")");
        }
        break;
    case Opcode::Call:
        if (sub == CallSub::Local) {
            // The set covers the whole file, so a call to a function further down is found as
            // well.
            if (!m_functions.count(x))
                add(kError, b, ip, "Call to missing function id " + number(x));
        } else if (sub == CallSub::System) {
            // The range test comes first, so the catalog is only asked for ids that fit in a byte.
            if (x > 255 || !findBuiltin(x))
                add(kError, b, ip, "Call to unknown system function " + number(x));
        } else {
            add(kError, b, ip, "Unknown call target kind " + number(sub));
        }
        break;
    case Opcode::CallE:
        checkCallE(b, ip, x);
        break;
    default:
        // Opcodes without an operand to check also arrive here, so only 0 and numbers above kLast
        // are errors.
        if (opcode == 0 || opcode > Opcode::kLast)
            add(kError, b, ip, "Unknown opcode " + number(opcode));
        break;
    }
}

void IpoValidator::checkHandle(int b, int ip, std::uint8_t scope, std::uint16_t x)
{
    // State machine is the starting choice and stays for any scope that is neither screen nor
    // menu. The caller must therefore have tested the scope with isHandleScope.
    const std::set<std::uint16_t>* ids = &m_stateMachines;
    std::uint8_t type = BlockType::StateMachine;
    if (scope == Scope::Screen) {
        ids = &m_screens;
        type = BlockType::Screen;
    } else if (scope == Scope::Menu) {
        ids = &m_menus;
        type = BlockType::Menu;
    }
    if (!ids->count(x)) {
        add(kError, b, ip,
            std::string("Reference to missing ") + ipoBlockTypeName(type) + " " + number(x));
    }
}

void IpoValidator::checkCallE(int b, int ip, std::uint16_t x)
{
    // This check has to come first. collect sets the count and the position of the live block
    // together, so an index that passes lies within the block read below.
    if (x >= m_constantCount) {
        add(kError, b, ip, "CALLE descriptor index " + number(x) + " out of range");
        return;
    }
    // The descriptor the interpreter reads, in the block it keeps.
    const IpoFileBlock& constants = m_model.blocks[static_cast<std::size_t>(m_liveConstants)];
    if (m_model.valueType(constants.constants[x]) != ValueType::String) {
        add(kError, b, ip, "CALLE descriptor constant " + number(x) + " is not a string");
    }
}

// Needs the model the finding came from, since it holds only a block number and the name is looked
// up here. The two severity words are padded to the same width so that the lines align.
std::string IpoValidator::formatFinding(const IpoFileModel& model, const IpoFinding& finding)
{
    std::string text = finding.severity == kError ? "ERROR  " : "WARN   ";
    // A finding about the whole file has block -1 and gets no place. The upper bound keeps a
    // number that does not fit this model from being used as an index.
    if (finding.block >= 0 && static_cast<std::size_t>(finding.block) < model.blocks.size()) {
        const IpoFileBlock& block = model.blocks[static_cast<std::size_t>(finding.block)];
        // The name is held in Windows-1252 and is converted because the rest of the line is UTF-8.
        text += "block #" + std::to_string(finding.block) + " " + ipoBlockTypeName(block.type)
            + " '" + cp1252ToUtf8(block.name) + "'";
        if (finding.index >= 0) {
            text += (block.type == BlockType::Constants ? " const " : " ip ")
                + std::to_string(finding.index);
        }
        text += ": ";
    }
    return text + finding.message;
}
