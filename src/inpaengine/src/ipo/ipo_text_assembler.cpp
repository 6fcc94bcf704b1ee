/*
 * Reads assembler text line by line and turns each statement into calls on an IpoAssembler. parse
 * cuts the text into lines, tokenize splits a line into words, texts and equals signs, and
 * statement strips a leading label and hands the rest to directive or instruction. Those convert
 * operands through number, code, text and hexBytes, then call the assembler or the current block.
 * m_block and m_labelUses carry state between lines, and finishBlock has to run before another
 * block is added. The helpers throw messages without a position, and parse puts the line number in
 * front.
 */
#include "inpaengine/src/ipo/ipo_text_assembler.h"

#include "inpaengine/src/base/c_locale.h"
#include "platform/windows1252.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <stdexcept>

using namespace Inpa;

namespace {

// One piece of a line. The kind outlives the quotes, so a quoted "5" is not taken for the number
// 5.
struct Token
{
    enum class Kind { Word, Text, Equals };
    Kind kind;
    std::string text;
};

// An error that belongs to another line than the one being read (a label used before the
// block ended, a block whose payload turned out wrong).
struct LocatedError : std::runtime_error
{
    LocatedError(int at, const std::string& message)
        : std::runtime_error(message)
        , line(at)
    {
    }
    int line;
};

std::string lower(std::string_view text)
{
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // UTF-8 bytes above 0x7F would give where char is signed.
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The character the file byte stands for, as UTF-8, so that encoding gives the byte back.
std::string charOfFileByte(std::uint8_t byte)
{
    const char c = static_cast<char>(byte);
    return fromWindows1252(&c, 1).toUtf8().toStdString();
}

// The text of a literal starting at the quote at i; i ends after the closing quote.
std::string quotedText(std::string_view line, std::size_t& i)
{
    std::string text;
    // Steps over the opening quote, otherwise the loop would see it as the closing one and return
    // an empty text.
    ++i;
    while (i < line.size()) {
        const char d = line[i++];
        // i was advanced when d was read, so on return it already stands behind the closing quote
        // and tokenize can go on from there.
        if (d == '"')
            return text;
        if (d != '\\') {
            text += d;
            continue;
        }
        // A backslash as the last character of the line has nothing to escape, so it ends up in
        // the "unterminated text" error below.
        if (i >= line.size())
            break;
        const char e = line[i++];
        switch (e) {
        case '"':
        case '\\':
            text += e;
            break;
        case 't':
            text += '\t';
            break;
        case 'r':
            text += '\r';
            break;
        case 'n':
            text += '\n';
            break;
        case 'x': {
            // Both digits are bounds-checked before line is read, and -1 stands for a missing or
            // wrong digit. For \x80, hi is 8 and lo is 0, giving byte 128, which is appended as
            // the UTF-8 form of the euro sign and not as a raw byte.
            const int hi = i < line.size() ? hexDigitValue(line[i]) : -1;
            const int lo = i + 1 < line.size() ? hexDigitValue(line[i + 1]) : -1;
            if (hi < 0 || lo < 0)
                throw std::runtime_error("\\x needs two hexadecimal digits");
            text += charOfFileByte(static_cast<std::uint8_t>(hi * 16 + lo));
            i += 2;
            break;
        }
        default:
            throw std::runtime_error(std::string("unknown escape '\\") + e + "'");
        }
    }
    throw std::runtime_error("unterminated text");
}

// Splits a line without judging its meaning; a blank or comment line gives an empty list. A ';'
// inside a text never reaches the comment test, because quotedText has consumed the whole literal
// by then.
std::vector<Token> tokenize(std::string_view line)
{
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t') {
            ++i;
        } else if (c == ';') {
            break;
        } else if (c == '=') {
            tokens.push_back({ Token::Kind::Equals, "=" });
            ++i;
        } else if (c == '"') {
            tokens.push_back({ Token::Kind::Text, quotedText(line, i) });
        } else {
            // A word runs up to a blank, ';', '"' or '=', so key=1 gives the three tokens key, =
            // and 1 without any blanks. The first character is none of these, so a word is never
            // empty, and statement relies on that when it looks at the first character.
            const std::size_t start = i;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != ';'
                   && line[i] != '"' && line[i] != '=')
                ++i;
            tokens.push_back({ Token::Kind::Word, std::string(line.substr(start, i - start)) });
        }
    }
    return tokens;
}

bool isIdentifier(std::string_view s)
{
    // The empty check comes first so that s[0] can be read. A label cannot start with a digit,
    // which keeps it apart from a numeric jump target.
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_'))
        return false;
    for (const char c : s) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
            return false;
    }
    return true;
}

// Returns nothing when the token is not a number, without an error, so callers can use it to tell
// a number from a word or a text. The range is checked separately in TextParser::number.
std::optional<std::int64_t> numberOf(const Token& token)
{
    if (token.kind != Token::Kind::Word)
        return std::nullopt;
    std::string_view s = token.text;
    bool negative = false;
    if (!s.empty() && s[0] == '-') {
        negative = true;
        s.remove_prefix(1);
    }
    int base = 10;
    // The size test asks for at least one digit behind the prefix. A bare 0x stays decimal and
    // fails at the x. For -0x10 the sign is removed first, then the prefix, and the digits 10 give
    // 16, returned as -16.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    // Rejects a lone minus sign and limits the digits to 12. Twelve hexadecimal digits need 48
    // bits, so the sum below cannot overflow 64 bits. Leading zeros count towards the limit.
    if (s.empty() || s.size() > 12)
        return std::nullopt;
    std::int64_t value = 0;
    for (const char c : s) {
        const int digit = base == 16 ? hexDigitValue(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        if (digit < 0)
            return std::nullopt;
        value = value * base + digit;
    }
    return negative ? -value : value;
}

// Turns the lines into assembler calls; one instance per text.
class TextParser
{
public:
    // The assembler is held by reference and must outlive the parser.
    explicit TextParser(IpoAssembler& assembler)
        : m_asm(assembler)
    {
    }

    void parse(std::string_view text);

private:
    void statement(std::vector<Token> tokens);
    void directive(const std::string& word, const std::vector<Token>& args);
    void instruction(const std::string& mnemonic, const std::vector<Token>& args);
    void startBlock(std::uint8_t type, const std::vector<Token>& args, std::size_t from);
    void finishBlock();
    IpoAssembler::Header header(const std::vector<Token>& args, std::size_t from) const;
    void declareGlobals(const std::vector<Token>& args);
    void declareConstant(const std::vector<Token>& args);
    void scoped(std::uint8_t kind, const std::vector<Token>& args);
    void call(const std::vector<Token>& args);
    void jump(std::uint8_t kind, const std::vector<Token>& args);
    void pushImmediate(const std::vector<Token>& args);
    IpoAssembler::Block& codeBlock(const std::string& mnemonic);

    // Both limits are inclusive. Callers cast the result to a narrower type, so the limits they
    // pass must fit that type.
    std::int64_t number(const Token& token, std::int64_t low, std::int64_t high) const;
    std::uint8_t code(const Token& token, const char* (*wordOf)(std::uint8_t),
                      const char* what) const;
    std::vector<std::uint8_t> hexBytes(const std::vector<Token>& args, std::size_t from) const;
    const std::string& text(const Token& token) const;
    void expectCount(const std::string& what, const std::vector<Token>& args,
                     std::size_t count) const;

    // A jump to a label, kept with its line because the label may be defined further down.
    // finishBlock checks it.
    struct LabelUse
    {
        std::string label;
        int line;
    };

    IpoAssembler& m_asm;
    // Number of the line being read, starting at 1. It serves error messages, label uses and the
    // pushimm warning.
    int m_line = 0;
    // The block that takes instructions, labels and bytes, or null before the first block and
    // after finishBlock. It is not owned here: it points at what the assembler returned. Each
    // directive that adds or places a block calls finishBlock first, so the pointer is dropped
    // before the assembler's block list changes.
    IpoAssembler::Block* m_block = nullptr;
    // Line of the directive that opened m_block, reported when the finished block fails
    // validation.
    int m_blockLine = 0;
    std::vector<LabelUse> m_labelUses;
};

// Runs all statements in order and is the one place where line numbers are added to messages.
// Parsing stops at the first error, and what earlier statements gave the assembler stays there.
void TextParser::parse(std::string_view text)
{
    try {
        std::size_t pos = 0;
        // The comparison includes the end, so a text ending in a line feed gets one last empty
        // line, which statement ignores. For "nop\n" the second round starts at 4, finds no line
        // feed, reads an empty line and moves pos to 5, which ends the loop.
        while (pos <= text.size()) {
            std::size_t end = text.find('\n', pos);
            if (end == std::string_view::npos)
                end = text.size();
            std::string_view line = text.substr(pos, end - pos);
            // Lines ending in CR LF leave the CR behind, and it would otherwise become part of the
            // last word.
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            ++m_line;
            statement(tokenize(line));
            pos = end + 1;
        }
        // No further directive closes the last block, so its labels and payload are checked here.
        // It stays inside the try so that these errors get a line too.
        finishBlock();
    } catch (const LocatedError& e) {
        // This handler has to stand before the next one: LocatedError derives from runtime_error,
        // and the base handler would report the line being read in place of the stored one.
        throw std::runtime_error("line " + std::to_string(e.line) + ": " + e.what());
    } catch (const std::runtime_error& e) {
        throw std::runtime_error("line " + std::to_string(m_line) + ": " + e.what());
    }
}

// Handles one line: an optional label, then at most one directive or instruction. The tokens are
// taken by value because a label is erased from the front.
void TextParser::statement(std::vector<Token> tokens)
{
    if (tokens.empty())
        return;
    if (tokens[0].kind != Token::Kind::Word)
        throw std::runtime_error("a statement starts with a word, not '" + tokens[0].text + "'");

    // This refers into tokens, so it must not be used after the erase below.
    const std::string& first = tokens[0].text;
    // A lone ':' is not a label, and a word starting with a dot stays a directive. The colon must
    // end the word: "loop: nop" defines a label, while "loop:nop" is one word and fails as an
    // unknown mnemonic.
    if (first.size() > 1 && first.back() == ':' && first[0] != '.') {
        const std::string name = first.substr(0, first.size() - 1);
        if (!isIdentifier(name))
            throw std::runtime_error("'" + name + "' is not a label name");
        codeBlock(first).label(name);
        tokens.erase(tokens.begin());
        if (tokens.empty())
            return;
        if (tokens[0].kind != Token::Kind::Word)
            throw std::runtime_error("a mnemonic must follow the label");
    }

    const std::string word = lower(tokens[0].text);
    const std::vector<Token> args(tokens.begin() + 1, tokens.end());
    // A directive gets the lowered word and compares it directly. An instruction gets the original
    // spelling, so its error message can quote what was written.
    if (word[0] == '.')
        directive(word, args);
    else
        instruction(tokens[0].text, args);
}

std::int64_t TextParser::number(const Token& token, std::int64_t low, std::int64_t high) const
{
    const std::optional<std::int64_t> value = numberOf(token);
    if (!value)
        throw std::runtime_error("expected a number, got '" + token.text + "'");
    if (*value < low || *value > high) {
        throw std::runtime_error("value " + token.text + " is outside " + std::to_string(low) + ".."
                                 + std::to_string(high));
    }
    return *value;
}

// Turns an operand into a byte code. A number from 0 to 255 is taken as it is, so codes without a
// word can be written too. Otherwise each code is tried against the word table, and the lowest
// match wins.
std::uint8_t TextParser::code(const Token& token, const char* (*wordOf)(std::uint8_t),
                              const char* what) const
{
    if (token.kind == Token::Kind::Word && numberOf(token))
        return static_cast<std::uint8_t>(number(token, 0, 255));
    const std::string word = lower(token.text);
    for (int c = 0; c < 256; ++c) {
        // wordOf may return null for a code without a word, hence the test before comparing. Only
        // the input is lowered, so the tables must hold lower-case words.
        const char* w = wordOf(static_cast<std::uint8_t>(c));
        if (w && word == w)
            return static_cast<std::uint8_t>(c);
    }
    throw std::runtime_error(std::string("unknown ") + what + " '" + token.text + "'");
}

std::vector<std::uint8_t> TextParser::hexBytes(const std::vector<Token>& args,
                                               std::size_t from) const
{
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = from; i < args.size(); ++i) {
        std::string_view s = args[i].text;
        // The prefix is dropped only from a four-character form such as 0x52. What remains must be
        // exactly two digits, so a single 7 is refused, and 52 always means hexadecimal: 5 * 16 +
        // 2 = 82.
        if (s.size() == 4 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
            s.remove_prefix(2);
        const int hi = s.size() == 2 ? hexDigitValue(s[0]) : -1;
        const int lo = s.size() == 2 ? hexDigitValue(s[1]) : -1;
        if (args[i].kind != Token::Kind::Word || hi < 0 || lo < 0)
            throw std::runtime_error("expected a byte as two hexadecimal digits, got '"
                                     + args[i].text + "'");
        bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return bytes;
}

// Returns a reference into the token, valid as long as the token lives.
const std::string& TextParser::text(const Token& token) const
{
    if (token.kind != Token::Kind::Text)
        throw std::runtime_error("expected a text in double quotes, got '" + token.text + "'");
    return token.text;
}

// Must run before the operands are indexed, since the callers read args[0] and args[1] without a
// check of their own.
void TextParser::expectCount(const std::string& what, const std::vector<Token>& args,
                             std::size_t count) const
{
    if (args.size() != count) {
        throw std::runtime_error("'" + what + "' takes " + std::to_string(count) + " operand"
                                 + (count == 1 ? "" : "s") + ", got "
                                 + std::to_string(args.size()));
    }
}

// Reads the parts shared by block headers, starting at args[from]. An id and a name may come first
// without a field word, in that order; the rest is field=value. A field given twice, or after its
// positional form, replaces the earlier value.
IpoAssembler::Header TextParser::header(const std::vector<Token>& args, std::size_t from) const
{
    IpoAssembler::Header h;
    std::size_t i = from;
    if (i < args.size() && args[i].kind == Token::Kind::Word && numberOf(args[i]))
        h.id = static_cast<std::uint16_t>(number(args[i++], 0, 65535));
    if (i < args.size() && args[i].kind == Token::Kind::Text)
        h.name = args[i++].text;
    while (i < args.size()) {
        // A field takes three tokens, and i moves on by 3 for each. A number placed after the name
        // lands here, has no equals sign behind it and is refused.
        if (args[i].kind != Token::Kind::Word || i + 1 >= args.size()
            || args[i + 1].kind != Token::Kind::Equals)
            throw std::runtime_error("expected field=value, got '" + args[i].text + "'");
        if (i + 2 >= args.size())
            throw std::runtime_error("field '" + args[i].text + "' has no value");
        const std::string field = lower(args[i].text);
        const Token& value = args[i + 2];
        if (field == "id")
            h.id = static_cast<std::uint16_t>(number(value, 0, 65535));
        else if (field == "name")
            h.name = text(value);
        else if (field == "key")
            h.key = static_cast<std::uint16_t>(number(value, 0, 65535));
        else if (field == "arg1")
            h.arg1 = text(value);
        else if (field == "arg2")
            h.arg2 = text(value);
        else if (field == "marker")
            h.marker = static_cast<std::uint8_t>(number(value, 0, 255));
        else if (field == "count")
            h.count = static_cast<std::uint16_t>(number(value, 0, 65535));
        else
            throw std::runtime_error("unknown field '" + args[i].text + "'");
        i += 3;
    }
    return h;
}

// Closes the current block, or does nothing when none is open. Labels are checked here and not at
// the jump, because a jump may go forward to a label not yet read.
void TextParser::finishBlock()
{
    if (!m_block)
        return;
    for (const LabelUse& use : m_labelUses) {
        if (!m_block->hasLabel(use.label))
            throw LocatedError(use.line, "undefined label '" + use.label + "'");
    }
    try {
        m_block->validate();
    } catch (const std::runtime_error& e) {
        // The fault shows only once the block is complete, so it is reported at the line that
        // opened the block and not at the line being read.
        throw LocatedError(m_blockLine, e.what());
    }
    m_block = nullptr;
    // Label uses belong to one block. Left in place, they would be looked up in the next block as
    // well.
    m_labelUses.clear();
}

void TextParser::startBlock(std::uint8_t type, const std::vector<Token>& args, std::size_t from)
{
    // Has to come before m_block is replaced, or the previous block would never be checked.
    finishBlock();
    m_block = &m_asm.addBlock(type, header(args, from));
    m_blockLine = m_line;
}

// Adds globals in the order written. The current block stays open, so a declaration may stand
// between its instructions.
void TextParser::declareGlobals(const std::vector<Token>& args)
{
    if (args.empty())
        throw std::runtime_error("'.global' needs at least one type");
    // The kind is checked as well, so a quoted "raw" is not this form. The bytes bypass the type
    // words and go to the assembler as stored values.
    if (lower(args[0].text) == "raw" && args[0].kind == Token::Kind::Word) {
        for (const std::uint8_t b : hexBytes(args, 1))
            m_asm.addStoredGlobal(b);
        return;
    }
    for (const Token& t : args)
        m_asm.addGlobal(code(t, valueTypeWord, "type"));
}

// Adds one constant, whose operands depend on its type. Like '.global' it leaves the current block
// open.
void TextParser::declareConstant(const std::vector<Token>& args)
{
    if (args.empty())
        throw std::runtime_error("'.const' needs a type");
    if (args[0].kind == Token::Kind::Word && lower(args[0].text) == "raw") {
        m_asm.addStoredConstant(hexBytes(args, 1));
        return;
    }
    const std::uint8_t type = code(args[0], valueTypeWord, "type");
    // These types carry no value: an extra operand is refused, and monostate is passed in place of
    // a value.
    const bool valueless = type == ValueType::Void || type > ValueType::Object;
    if (valueless) {
        // The list is copied without the type word, so that the count in the message covers the
        // values alone.
        expectCount(".const " + args[0].text, { args.begin() + 1, args.end() }, 0);
        m_asm.addConstant(type, std::monostate());
        return;
    }
    expectCount(".const " + args[0].text, { args.begin() + 1, args.end() }, 1);
    const Token& v = args[1];
    switch (type) {
    case ValueType::Bool: {
        const std::string word = lower(v.text);
        if (v.kind == Token::Kind::Word && (word == "true" || word == "false"))
            m_asm.addConstant(type, word == "true");
        else
            m_asm.addConstant(type, number(v, 0, 1) != 0);
        break;
    }
    case ValueType::Real: {
        errno = 0;
        char* end = nullptr;
        const double d = cStrtod(v.text.c_str(), &end);
        // The whole word must have been read: 3.5x stops at the x and is refused. A quoted number
        // is refused by its kind.
        if (v.kind != Token::Kind::Word || v.text.empty() || *end != '\0')
            throw std::runtime_error("expected a real number, got '" + v.text + "'");
        m_asm.addConstant(type, d);
        break;
    }
    case ValueType::String:
        m_asm.addConstant(type, text(v));
        break;
    default: {
        // A 32-bit pattern may be written signed or unsigned.
        const std::int64_t n = number(v, INT32_MIN, UINT32_MAX);
        // Going through uint32_t gives both spellings the same bits: 4294967295 and -1 both end up
        // as -1. Narrower types also come through here and are not limited further at this point.
        m_asm.addConstant(type, static_cast<std::int32_t>(static_cast<std::uint32_t>(n)));
        break;
    }
    }
}

// Expects the word in lower case with its dot. The names handled first have their own operands;
// what remains is looked up as a block word.
void TextParser::directive(const std::string& word, const std::vector<Token>& args)
{
    if (word == ".version") {
        if (args.empty() || args.size() > 2)
            throw std::runtime_error("'.version' takes a major and an optional minor number");
        const auto major = static_cast<std::uint8_t>(number(args[0], 0, 255));
        const auto minor = args.size() > 1 ? static_cast<std::uint8_t>(number(args[1], 0, 255)) : 0;
        m_asm.setVersion(major, minor);
    } else if (word == ".magic") {
        expectCount(word, args, 1);
        m_asm.setMagic(text(args[0]));
    } else if (word == ".global") {
        declareGlobals(args);
    } else if (word == ".const") {
        declareConstant(args);
    } else if (word == ".globals") {
        // The data block is placed between blocks, so the current one ends here. Instructions that
        // follow need a new block directive first.
        finishBlock();
        m_asm.placeGlobals(header(args, 0));
    } else if (word == ".constants") {
        finishBlock();
        m_asm.placeConstants(header(args, 0));
    } else if (word == ".block") {
        if (args.empty())
            throw std::runtime_error("'.block' needs a type code");
        // The type code takes the first operand, so the header is read from index 1.
        startBlock(static_cast<std::uint8_t>(number(args[0], 0, 255)), args, 1);
    } else if (word == ".end") {
        expectCount(word, args, 0);
        finishBlock();
        // The end block becomes the current block, so a following '.bytes' goes to it, and
        // finishBlock validates it like the others.
        m_block = &m_asm.addEndBlock();
        m_blockLine = m_line;
    } else if (word == ".bytes") {
        if (!m_block)
            throw std::runtime_error("'.bytes' outside a block");
        m_block->bytes(hexBytes(args, 0));
    } else {
        // Without its dot the word is compared with the name of each listed type. A block word
        // missing from this list is not recognised, though its type can still be written with
        // '.block'.
        const std::string type = word.substr(1);
        for (const std::uint8_t t :
             { BlockType::Screen, BlockType::Menu, BlockType::StateMachine, BlockType::LogTable,
               BlockType::Function, BlockType::ScreenFunc, BlockType::Line, BlockType::Control,
               BlockType::MenuItem, BlockType::State }) {
            if (type == blockTypeWord(t)) {
                startBlock(t, args, 0);
                return;
            }
        }
        throw std::runtime_error("unknown directive '" + word + "'");
    }
}

// Gate for labels and instructions: they reach the block through here, so that one placed before
// the first block gives an error and not a null access. The reference must not be kept beyond
// finishBlock.
IpoAssembler::Block& TextParser::codeBlock(const std::string& what)
{
    if (!m_block)
        throw std::runtime_error("'" + what + "' before the first block");
    return *m_block;
}

// Handles the opcodes with a scope and an index. A quoted second operand names a string constant,
// and its index is asked from the assembler.
void TextParser::scoped(std::uint8_t kind, const std::vector<Token>& args)
{
    expectCount(opcodeWord(kind), args, 2);
    const std::uint8_t scope = code(args[0], scopeWord, "scope");
    IpoAssembler::Block& block = codeBlock(opcodeWord(kind));
    if (args[1].kind == Token::Kind::Text) {
        if (scope != Scope::Const)
            throw std::runtime_error("a text names a constant only in scope const");
        block.op(kind, scope, static_cast<std::uint16_t>(m_asm.stringConstant(args[1].text)));
        return;
    }
    block.op(kind, scope, static_cast<std::uint16_t>(number(args[1], 0, 65535)));
}

// The first operand selects the form: the word local, the word sys, or a number used directly as
// the sub-code. Another word fails in number with "expected a number".
void TextParser::call(const std::vector<Token>& args)
{
    expectCount("call", args, 2);
    IpoAssembler::Block& block = codeBlock("call");
    const std::string target = lower(args[0].text);
    if (args[0].kind == Token::Kind::Word && target == "local") {
        block.callLocal(static_cast<std::uint16_t>(number(args[1], 0, 65535)));
    } else if (args[0].kind == Token::Kind::Word && target == "sys") {
        // A numeric operand is passed as an id; anything else goes to the assembler as a name to
        // look up.
        if (numberOf(args[1]))
            block.callSys(static_cast<std::uint16_t>(number(args[1], 0, 65535)));
        else
            block.callSys(std::string_view(args[1].text));
    } else {
        block.op(Opcode::Call, static_cast<std::uint8_t>(number(args[0], 0, 255)),
                 static_cast<std::uint16_t>(number(args[1], 0, 65535)));
    }
}

void TextParser::jump(std::uint8_t kind, const std::vector<Token>& args)
{
    expectCount(opcodeWord(kind), args, 1);
    IpoAssembler::Block& block = codeBlock(opcodeWord(kind));
    // A numeric target is written as it is and not recorded, so finishBlock makes no label check
    // for it.
    if (numberOf(args[0])) {
        block.op(kind, 0, static_cast<std::uint16_t>(number(args[0], 0, 65535)));
        return;
    }
    if (args[0].kind != Token::Kind::Word || !isIdentifier(args[0].text))
        throw std::runtime_error("expected a label, got '" + args[0].text + "'");
    if (kind == Opcode::Jmp)
        block.jmp(args[0].text);
    else
        block.jmpNz(args[0].text);
    m_labelUses.push_back({ args[0].text, m_line });
}

void TextParser::pushImmediate(const std::vector<Token>& args)
{
    expectCount("pushimm", args, 2);
    const std::uint8_t sub = code(args[0], typeSubWord, "type");
    const std::string v = lower(args[1].text);
    std::int32_t value = 0;
    // The two words work with each type, not just bool, and stand for 1 and 0.
    if (args[1].kind == Token::Kind::Word && (v == "true" || v == "false"))
        value = v == "true" ? 1 : 0;
    else
        value = static_cast<std::int32_t>(number(args[1], -32768, 65535));
    codeBlock("pushimm").pushImm(sub, value);
    // Only int and long widen the operand with its sign: "pushimm real -40" pushes 65496.
    const std::int32_t pushed
        = Inpa::StackEntry::immediate(sub, static_cast<std::uint16_t>(value & 0xFFFF)).toInt();
    // Only negative input is compared, so 65535 written for an int gives no warning. The
    // instruction has already been added, and the warning does not stop the assembly.
    if (value < 0 && sub != TypeSub::Bool && pushed != value) {
        m_asm.warn("line " + std::to_string(m_line) + ": pushimm " + args[0].text + " "
                   + args[1].text + " pushes " + std::to_string(pushed)
                   + ": this type reads the operand unsigned");
    }
}

void TextParser::instruction(const std::string& mnemonic, const std::vector<Token>& args)
{
    const std::string word = lower(mnemonic);
    if (word == "raw") {
        expectCount(word, args, 4);
        // hexBytes gives one byte per operand or throws, so the count check above guarantees the
        // four entries read below.
        const std::vector<std::uint8_t> b = hexBytes(args, 0);
        codeBlock(word).raw(b[0], b[1], b[2], b[3]);
        return;
    }
    if (word == "op") {
        if (args.empty() || args.size() > 3)
            throw std::runtime_error("'op' takes a kind, a sub-code and an operand");
        const auto kind = static_cast<std::uint8_t>(number(args[0], 0, 255));
        // A missing sub-code or operand is written as 0, so "op 1" and "op 1 0 0" mean the same.
        const auto sub = args.size() > 1 ? static_cast<std::uint8_t>(number(args[1], 0, 255)) : 0;
        const auto operand
            = args.size() > 2 ? static_cast<std::uint16_t>(number(args[2], 0, 65535)) : 0;
        codeBlock(word).op(kind, sub, operand);
        return;
    }
    int kind = -1;
    // Kinds start at 1, since 0 is not an opcode. Each kind up to kLast needs a word in the table,
    // as the result is compared without a null test.
    for (std::uint8_t k = 1; k <= Opcode::kLast && kind < 0; ++k) {
        if (word == opcodeWord(k))
            kind = k;
    }
    if (kind < 0)
        throw std::runtime_error("unknown mnemonic '" + mnemonic + "'");

    switch (kind) {
    case Opcode::Load:
    case Opcode::PushRef:
    case Opcode::LoadInOutRef:
    case Opcode::PushR:
    case Opcode::PushRefStore:
        scoped(static_cast<std::uint8_t>(kind), args);
        break;
    case Opcode::Nop:
    case Opcode::Ret:
    case Opcode::Frame:
        expectCount(word, args, 0);
        codeBlock(word).op(static_cast<std::uint8_t>(kind));
        break;
    case Opcode::Move:
    case Opcode::LogTable:
        expectCount(word, args, 1);
        codeBlock(word).op(static_cast<std::uint8_t>(kind), 0,
                           static_cast<std::uint16_t>(number(args[0], 0, 65535)));
        break;
    case Opcode::Alloc:
        expectCount(word, args, 1);
        codeBlock(word).alloc(code(args[0], typeSubWord, "type"));
        break;
    case Opcode::Alu:
        expectCount(word, args, 1);
        codeBlock(word).alu(code(args[0], aluOpWord, "ALU operation"));
        break;
    case Opcode::Jmp:
    case Opcode::JmpNz:
        jump(static_cast<std::uint8_t>(kind), args);
        break;
    case Opcode::Call:
        call(args);
        break;
    case Opcode::CallE:
        expectCount(word, args, 1);
        if (args[0].kind == Token::Kind::Text)
            codeBlock(word).callE(args[0].text);
        else
            codeBlock(word).callEIndex(static_cast<std::uint16_t>(number(args[0], 0, 65535)));
        break;
    case Opcode::PushImm:
        pushImmediate(args);
        break;
    default:
        // Nothing is emitted here, so a new opcode with a mnemonic also needs its own case above.
        break;
    }
}

} // namespace

// Each call uses a fresh parser: line numbers restart at 1 and no block is open, while the blocks,
// globals and constants gathered in the assembler remain.
void IpoTextAssembler::parseInto(IpoAssembler& assembler, std::string_view text)
{
    TextParser(assembler).parse(text);
}

// Assembles one complete text. The build step runs after parsing, so an error thrown there gets no
// line number from the parser.
IpoAssembler::Output IpoTextAssembler::assemble(std::string_view text)
{
    IpoAssembler assembler;
    parseInto(assembler, text);
    return assembler.build();
}
