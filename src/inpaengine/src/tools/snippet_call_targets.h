#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class IpoFileModel;

// What the snippet compiler knows of one parameter of a call target. The file stores no
// declarations, so these come from the built-in catalog, from CALLE descriptor texts and from
// the call sites the file already holds.
struct CallParam
{
    enum Mode : int { In = 0, Out = 1, InOut = 2 };
    enum HandleKind : int { NoHandle = 0, Screen = 1, Menu = 2, StateMachine = 3, State = 4 };

    int mode = In;
    // A value-type code, 0 when not known.
    int type = 0;
    int handleKind = NoHandle;
    // CALLE parameters: the descriptor's letters are only a hint of the C type.
    bool loose = false;

    bool operator==(const CallParam&) const = default;
};

// What the call sites of a file tell of one FUNCTION id.
struct FunctionSig
{
    // -1 while no call has been seen, else the largest argument count of all calls.
    int paramCount = -1;
    std::vector<std::uint8_t> paramTypes;
    std::vector<bool> byReference;
};

// One pushed argument of a call site, as far as the words before the call show it.
struct SnippetArgument
{
    std::uint32_t word = 0;
    // One push instruction rather than a computed expression.
    bool plain = true;
    // The value type of the constant a LOAD of a constant pushes, else 0.
    std::uint8_t constantType = 0;
    bool isReference = false;
};

struct SnippetCallSite
{
    // Canonical opcode (CALL or CALLE), sub-kind and operand of the call word.
    std::uint8_t kind = 0;
    std::uint8_t sub = 0;
    std::uint16_t operand = 0;
    std::vector<SnippetArgument> arguments;
};

struct CalleDescriptor
{
    std::string functionName;
    std::vector<CallParam> params;
};

// One instruction word with its opcode in the current numbering.
struct SnippetWord
{
    std::uint8_t op = 0;
    std::uint8_t sub = 0;
    std::uint16_t operand = 0;
};
SnippetWord decodeSnippetWord(std::uint32_t word, bool isV1x);

// A catalog signature such as "(out: int length, in: string str)"; "(...)" gives one input of
// unknown type.
std::vector<CallParam> parseSignature(std::string_view signature);
// "lib::function:X.letters"; nothing when the text is no descriptor this reader understands.
std::optional<CalleDescriptor> readCalleDescriptor(std::string_view text);
// The first built-in id 0 to 255 with that name in any letter case, else -1.
int findBuiltinByName(std::string_view name);
// The value type of an ALLOC sub-kind in the file's numbering, 0 for none.
std::uint8_t allocTypeCode(std::uint8_t sub, bool isV1x);
// The local slots whose LOADINOUTREF and PUSHREFSTORE show they hold a caller's reference.
std::set<std::uint16_t> referenceSlotsIn(const std::vector<std::uint32_t>& code, bool isV1x);
// The calls of one block's code with the arguments pushed after their FRAME.
std::vector<SnippetCallSite> scanCallSites(const IpoFileModel& model,
                                           const std::vector<std::uint32_t>& code);
