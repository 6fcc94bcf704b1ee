/*
 * Gathers what is known of the parameters of call targets, from three sources: catalog signatures,
 * CALLE descriptor texts and the calls already present in a block's code words. The two text
 * readers both produce CallParam lists, in which 0 stands for an unknown type. The code scanners
 * first pass each word through decodeSnippetWord, so their opcode tests hold for both file
 * numberings. scanCallSites then replays the pushes between a FRAME and its call to rebuild the
 * argument list. No state is kept between calls.
 */
#include "inpaengine/src/tools/snippet_call_targets.h"

#include "inpaengine/src/base/c_locale.h"
#include "inpaengine/src/ipo/builtin_catalog.h"
#include "inpaengine/src/ipo/ipo_codes.h"
#include "inpaengine/src/ipo/ipo_file_model.h"

#include <cctype>

namespace Opcode = Inpa::Opcode;
namespace AluOp = Inpa::AluOp;
namespace ValueType = Inpa::ValueType;

namespace {

// Strips spaces alone; a tab stays part of the text.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

// Reads one comma-separated piece: "out: int length" gives mode Out and type 3. Handle kinds and
// types are the array position plus one, so the order of kHandles and kTypes must match the codes.
// A piece without a mode prefix stays an input, and an unknown word leaves type 0.
CallParam parseSignaturePiece(std::string_view piece)
{
    CallParam param;
    struct Prefix
    {
        std::string_view text;
        int mode;
    };
    // inout: first, since out: is its tail.
    static constexpr Prefix kPrefixes[]
        = { { "inout:", CallParam::InOut }, { "out:", CallParam::Out }, { "in:", CallParam::In } };
    for (const Prefix& prefix : kPrefixes) {
        if (piece.starts_with(prefix.text)) {
            param.mode = prefix.mode;
            piece = trimmed(piece.substr(prefix.text.size()));
            break;
        }
    }
    const std::string_view word = piece.substr(0, piece.find(' '));
    if (piece.find(" handle") != std::string_view::npos) {
        static constexpr std::string_view kHandles[]
            = { "SCREEN", "MENU", "STATEMACHINE", "STATE" };
        for (int i = 0; i < 4; ++i) {
            if (word == kHandles[i])
                param.handleKind = i + 1;
        }
        return param;
    }
    static constexpr std::string_view kTypes[]
        = { "bool", "byte", "int", "long", "real", "string" };
    for (int i = 0; i < 6; ++i) {
        if (word == kTypes[i])
            param.type = i + 1;
    }
    return param;
}

// The value type of a descriptor letter in either case, -1 for a letter that is none.
int letterType(char letter)
{
    // The cast matters because tolower is undefined for negative values other than EOF, which a
    // plain char can hold.
    switch (std::tolower(static_cast<unsigned char>(letter))) {
    case 'b':
        return ValueType::Bool;
    case 'i':
        return ValueType::Int;
    case 'l':
        return ValueType::Long;
    case 'r':
        return ValueType::Real;
    case 's':
        return ValueType::String;
    case 'y':
        return ValueType::Byte;
    default:
        return -1;
    }
}

bool isUpper(char c)
{
    return c >= 'A' && c <= 'Z';
}

} // namespace

// Low byte opcode, second byte sub-kind, upper half operand: 0x00035102 splits into 0x02, 0x51 and
// 3. The opcode alone is renumbered; the sub-kind stays as stored, which is why allocTypeCode
// needs isV1x too.
SnippetWord decodeSnippetWord(std::uint32_t word, bool isV1x)
{
    return { canonicalOpcode(static_cast<std::uint8_t>(word & 0xFF), isV1x),
             static_cast<std::uint8_t>((word >> 8) & 0xFF),
             static_cast<std::uint16_t>(word >> 16) };
}

// The parentheses are optional and empty pieces are dropped, so "()" gives an empty list.
std::vector<CallParam> parseSignature(std::string_view signature)
{
    if (signature.starts_with('('))
        signature.remove_prefix(1);
    if (signature.ends_with(')'))
        signature.remove_suffix(1);
    std::vector<CallParam> params;
    for (;;) {
        const std::size_t comma = signature.find(',');
        const std::string_view piece = trimmed(signature.substr(0, comma));
        if (!piece.empty())
            params.push_back(parseSignaturePiece(piece));
        if (comma == std::string_view::npos)
            break;
        signature.remove_prefix(comma + 1);
    }
    return params;
}

// "lib::func:X.iS%b" gives the name func and three parameters: an Int input, a String output and a
// Bool output. With nothing behind the point the parameter list is empty, which is still a valid
// descriptor.
std::optional<CalleDescriptor> readCalleDescriptor(std::string_view text)
{
    if (text.size() < 2)
        return std::nullopt;
    const std::size_t library = text.find("::");
    if (library == std::string_view::npos)
        return std::nullopt;
    const std::size_t nameStart = library + 2;
    const std::size_t colon = text.find(':', nameStart);
    // Exactly one byte between that colon and the point.
    if (colon == std::string_view::npos || colon + 2 >= text.size() || text[colon + 2] != '.')
        return std::nullopt;
    CalleDescriptor descriptor;
    descriptor.functionName = std::string(text.substr(nameStart, colon - nameStart));
    const std::string_view letters = text.substr(colon + 3);
    for (std::size_t i = 0; i < letters.size(); ++i) {
        const char letter = letters[i];
        // The letter after '%' describes one last output and ends the list. An unknown letter here
        // gives type 0 instead of refusing the text, and a '%' at the very end adds nothing.
        if (letter == '%') {
            if (i + 1 < letters.size()) {
                const int type = letterType(letters[i + 1]);
                descriptor.params.push_back(
                    { CallParam::Out, type < 0 ? 0 : type, CallParam::NoHandle, true });
            }
            break;
        }
        // This pair has to be tested before letterType, which knows no 't' and would make the
        // whole descriptor fail.
        if ((letter == 't' || letter == 'T') && i + 1 < letters.size()
            && (letters[i + 1] == 'l' || letters[i + 1] == 'L')) {
            descriptor.params.push_back({ CallParam::InOut, 0, CallParam::NoHandle, true });
            ++i;
            continue;
        }
        const int type = letterType(letter);
        if (type < 0)
            return std::nullopt;
        // Letter case carries the direction: 'i' is an Int input, 'I' an Int output.
        descriptor.params.push_back(
            { isUpper(letter) ? CallParam::Out : CallParam::In, type, CallParam::NoHandle, true });
    }
    return descriptor;
}

int findBuiltinByName(std::string_view name)
{
    for (int id = 0; id <= 0xFF; ++id) {
        // Ids without a catalog row are skipped, so gaps do not end the search.
        const BuiltinEntry* row = Inpa::findBuiltin(id);
        if (row && Inpa::equalsIgnoringCase(row->name, name))
            return id;
    }
    return -1;
}

// The numberings differ within the same range: 0x52 is Real in a V1 file but Byte in a current
// one. The range tests also keep the table index in bounds.
std::uint8_t allocTypeCode(std::uint8_t sub, bool isV1x)
{
    if (isV1x) {
        static constexpr std::uint8_t kV1[] = { ValueType::Bool, ValueType::Int, ValueType::Real,
                                                ValueType::String, ValueType::Long };
        return sub >= 0x50 && sub <= 0x54 ? kV1[sub - 0x50] : std::uint8_t(0);
    }
    static constexpr std::uint8_t kCurrent[]
        = { ValueType::Bool, ValueType::Int,    ValueType::Byte,   ValueType::Long,
            ValueType::Real, ValueType::String, ValueType::Object, ValueType::ULong };
    return sub >= 0x50 && sub <= 0x57 ? kCurrent[sub - 0x50] : std::uint8_t(0);
}

std::set<std::uint16_t> referenceSlotsIn(const std::vector<std::uint32_t>& code, bool isV1x)
{
    std::set<std::uint16_t> found;
    for (const std::uint32_t raw : code) {
        const SnippetWord w = decodeSnippetWord(raw, isV1x);
        // A global that holds a reference is no local slot.
        if ((w.op == Opcode::LoadInOutRef || w.op == Opcode::PushRefStore)
            && w.sub == Inpa::Scope::Local) {
            found.insert(w.operand);
        }
    }
    return found;
}

// FRAME starts a list, pushes extend it, ALU words fold it and a call closes it. A second FRAME
// before the call discards what was gathered, so of two nested calls the inner one is recorded and
// the outer one is not.
std::vector<SnippetCallSite> scanCallSites(const IpoFileModel& model,
                                           const std::vector<std::uint32_t>& code)
{
    const bool v1 = model.isV1x();
    const int constantsIndex = model.constantsBlockIndex();
    const std::vector<IpoFileConstant>* constants = constantsIndex < 0
        ? nullptr
        : &model.blocks[static_cast<std::size_t>(constantsIndex)].constants;

    std::vector<SnippetCallSite> sites;
    std::vector<SnippetArgument> arguments;
    bool collecting = false;
    for (const std::uint32_t raw : code) {
        const SnippetWord w = decodeSnippetWord(raw, v1);
        if (w.op == Opcode::Frame) {
            arguments.clear();
            collecting = true;
            continue;
        }
        if (!collecting)
            continue;
        switch (w.op) {
        case Opcode::Load:
        case Opcode::PushRef:
        case Opcode::LoadInOutRef:
        case Opcode::PushImm: {
            SnippetArgument argument;
            argument.word = raw;
            // An operand beyond the constants block, or a file without one, leaves constantType at
            // 0.
            if (w.op == Opcode::Load && w.sub == Inpa::Scope::Const && constants
                && w.operand < constants->size()) {
                argument.constantType = model.valueType((*constants)[w.operand]);
            }
            argument.isReference = w.op == Opcode::PushRef;
            arguments.push_back(argument);
            break;
        }
        case Opcode::Alu:
            if (arguments.empty()) {
                collecting = false;
            } else if (w.sub == AluOp::Neg || w.sub == AluOp::Not) {
                arguments.back().plain = false;
            } else if (arguments.size() >= 2) {
                // Copied because pop_back destroys the element. The two operands become one
                // computed argument in the left one's place.
                const SnippetArgument right = arguments.back();
                arguments.pop_back();
                SnippetArgument& left = arguments.back();
                left.plain = false;
                left.isReference = false;
                // Results of Lt through Xor do not take over an operand's type. For other
                // operators the left constant's type wins, and the right one's fills in when the
                // left is unknown.
                if (w.sub >= AluOp::Lt && w.sub <= AluOp::Xor)
                    left.constantType = 0;
                else if (left.constantType == 0)
                    left.constantType = right.constantType;
            } else {
                collecting = false;
            }
            break;
        case Opcode::Call:
        case Opcode::CallE:
            // The site gets its own copy of the list, since arguments is reused at the next FRAME.
            sites.push_back({ w.op, w.sub, w.operand, arguments });
            collecting = false;
            break;
        // The effect of other opcodes on the pushed values is not tracked, so the call is left out
        // rather than recorded with a wrong list.
        default:
            collecting = false;
            break;
        }
    }
    return sites;
}
