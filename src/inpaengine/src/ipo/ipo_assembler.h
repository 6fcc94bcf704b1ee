#pragma once

#include "inpaengine/src/ipo/ipo_codes.h"
#include "inpaengine/src/ipo/stack_entry.h"

#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Writes IPO files from blocks, instructions, globals and constants, so that the tests and the
// demo never depend on files made elsewhere. The program itself never calls it. IpoTextAssembler
// (ipo_text_assembler.h) is a line-based text form over this API.
//
// The file is written exactly in the order the blocks are added: children (SCREENFUNC, LINE,
// CONTROL, MENUITEM, STATE) are ordinary blocks that follow their parent. Globals and constants
// are collected and written as one GLOBALS and one CONSTANTS block, at the place given by
// placeGlobals()/placeConstants(), or else first in the file (GLOBALS, then CONSTANTS) when
// there are any. All texts are UTF-8 and written as Windows-1252; every one of the 256 bytes is
// reachable (U+0081 gives 0x81), so any file text can be made.
//
// Instructions and type codes are given by the interpreter's numbers. With major version 1 the
// assembler writes the version 1 codes (CALLE 15, RET 13, FRAME 14, PUSHIMM 16; ALLOC and
// PUSHIMM sub-codes real 0x52, string 0x53, long 0x54; constant and global type bytes of that
// version), so that the loader's remapping yields what was asked for; what that version cannot
// express (LOGTABLE, the byte sub-code, byte or ulong constants ...) is refused. raw() and the
// stored forms write bytes exactly as given, in any version.
//
// Every refusal throws std::runtime_error at the call that causes it: a text with a line feed
// or a character outside Windows-1252, more than 65535 items in a block, a value that does not
// fit its field, a label defined twice. Undefined labels and payloads that no count describes
// (LOGTABLE bytes that are no whole entries, a CONSTANTS block from raw bytes without a count)
// are found by Block::validate() and build().
class IpoAssembler
{
public:
    // Header fields of a block; the count is the payload's own unless given.
    struct Header
    {
        std::uint16_t id = 0;
        std::string name;
        std::uint16_t key = 0;
        std::string arg1;
        std::string arg2;
        std::uint8_t marker = 0;
        std::optional<std::uint16_t> count;
    };

    // Where one block landed in the written file.
    struct BlockLayout
    {
        std::uint8_t type = 0;
        std::uint16_t id = 0;
        std::string name;
        std::int32_t ordinal = 0;
        std::uint64_t headerOffset = 0;
        std::uint64_t payloadOffset = 0;
    };

    struct Output
    {
        std::vector<std::uint8_t> bytes;
        std::vector<BlockLayout> blocks;
        // What was written as asked but likely does not do what the text suggests.
        std::vector<std::string> warnings;
    };

    // One block being written. Jump targets and the instruction count are per block.
    class Block
    {
    public:
        // An instruction by the interpreter's numbers.
        Block& op(std::uint8_t kind, std::uint8_t sub = 0, std::uint16_t operand = 0);
        // Four bytes exactly as stored.
        Block& raw(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3);

        Block& load(std::uint8_t scope, std::uint16_t index);
        // LOAD const of a pooled string constant.
        Block& loadConst(const std::string& text);
        Block& pushRef(std::uint8_t scope, std::uint16_t index);
        Block& loadInOutRef(std::uint8_t scope, std::uint16_t index);
        Block& pushR(std::uint8_t scope, std::uint16_t index);
        Block& pushRefStore(std::uint8_t scope, std::uint16_t index);
        Block& nop();
        Block& move(std::uint16_t count);
        Block& alloc(std::uint8_t typeSub);
        Block& alu(std::uint8_t operation);
        Block& jmp(std::uint16_t target);
        Block& jmp(const std::string& label);
        Block& jmpNz(std::uint16_t target);
        Block& jmpNz(const std::string& label);
        Block& callLocal(std::uint16_t id);
        Block& callSys(std::uint16_t id);
        // By catalog name, in any letter case.
        Block& callSys(std::string_view name);
        // The import "library::function" as a pooled string constant.
        Block& callE(const std::string& import);
        Block& callEIndex(std::uint16_t constantIndex);
        Block& ret();
        Block& frame();
        Block& logTable(std::uint16_t table);
        // value -32768 to 65535, written as the 16-bit pattern; the interpreter widens it by
        // the sub-code.
        Block& pushImm(std::uint8_t typeSub, std::int32_t value);

        // Names the index of the next instruction.
        Block& label(const std::string& name);
        bool hasLabel(const std::string& name) const;

        // Payload bytes after the instructions, exactly as given. For LOGTABLE and types
        // without instructions they are the payload; after the end block they are trailing data.
        Block& bytes(const std::vector<std::uint8_t>& data);

        std::uint8_t type() const { return m_type; }
        std::size_t instructionCount() const { return m_words.size(); }
        // Throws when build() would: an undefined label, a count the payload cannot give.
        void validate() const;

    private:
        friend class IpoAssembler;
        Block(IpoAssembler* owner, std::uint8_t type, Header header);

        Block& jump(std::uint8_t kind, const std::string& label);
        void appendWord(std::uint32_t word);
        bool holdsCode() const;
        std::uint16_t count() const;
        std::string displayName() const;

        struct Fixup
        {
            std::size_t word;
            std::string label;
        };

        IpoAssembler* m_owner;
        std::uint8_t m_type;
        // The end block's bytes are trailing data, not payload: its count stays 0.
        bool m_isEnd = false;
        Header m_header;
        std::vector<std::uint32_t> m_words;
        std::vector<std::uint8_t> m_bytes;
        std::map<std::string, std::size_t> m_labels;
        std::vector<Fixup> m_fixups;
    };

    explicit IpoAssembler(std::uint8_t major = 5, std::uint8_t minor = 0);
    IpoAssembler(const IpoAssembler&) = delete;
    IpoAssembler& operator=(const IpoAssembler&) = delete;
    ~IpoAssembler();

    std::uint8_t major() const { return m_major; }
    std::uint8_t minor() const { return m_minor; }
    // Only before anything else is added, since the version decides the codes written.
    void setVersion(std::uint8_t major, std::uint8_t minor);
    // The header line; "TEST-Infotext" unless set.
    void setMagic(const std::string& text);

    // Each returns the new global's or constant's index.
    int addGlobal(std::uint8_t valueType);
    int addStoredGlobal(std::uint8_t storedByte);
    // bool takes a bool (or an int); byte, int, long, ulong, numeric and object an int in the
    // range their bytes hold; real a double (or an int); string a text; codes 0 and above 9 no
    // value. Always a new entry.
    int addConstant(std::uint8_t valueType, const Inpa::Value& value);
    // Type byte and value bytes exactly as given (a text constant's bytes include its LF).
    int addStoredConstant(const std::vector<std::uint8_t>& entryBytes);
    // The first string constant with this text, added when there is none.
    int stringConstant(const std::string& text);
    std::size_t globalCount() const { return m_globals.size(); }
    std::size_t constantCount() const { return m_constantCount; }

    // The GLOBALS or CONSTANTS block goes here, even when empty; once each.
    void placeGlobals(const Header& header);
    void placeGlobals() { placeGlobals(Header()); }
    void placeConstants(const Header& header);
    void placeConstants() { placeConstants(Header()); }

    // Any type code, known or not. The reference stays valid for the assembler's life.
    Block& addBlock(std::uint8_t type, const Header& header);
    Block& addBlock(std::uint8_t type) { return addBlock(type, Header()); }
    // Type 0 with an empty name and count 0: the loader stops there.
    Block& addEndBlock();
    // The block added last, or null.
    Block* lastBlock();

    // Kept for the output of build(); nothing is refused for it.
    void warn(std::string message) { m_warnings.push_back(std::move(message)); }

    Output build() const;
    std::vector<std::uint8_t> toBytes() const { return build().bytes; }
    // Replaces the file whole or not at all; false with a message when the assembly is refused
    // or the file cannot be written.
    bool write(const QString& path, QString* error = nullptr) const;

    // UTF-8 to the file's Windows-1252 bytes; refuses LF, invalid UTF-8 and characters
    // outside the code page.
    static std::string encodeText(const std::string& text);

private:
    enum class Pooled { None, Globals, Constants };
    struct Item
    {
        Pooled pooled = Pooled::None;
        Header header;
        std::unique_ptr<Block> block;
    };

    void checkNotStarted() const;
    static void checkHeaderTexts(const Header& header);
    void place(Pooled pooled, bool& placed, const char* blockName, const Header& header);
    void checkItemRoom(std::size_t current, const char* what) const;
    std::uint8_t storedOpcode(std::uint8_t kind) const;
    std::uint8_t storedTypeSub(std::uint8_t kind, std::uint8_t sub) const;
    std::vector<std::uint8_t> constantBytes(std::uint8_t valueType, const Inpa::Value& value) const;
    void writeBlock(Output& out, std::uint8_t type, const Header& header, std::uint16_t count,
                    const std::vector<std::uint8_t>& payload) const;

    std::uint8_t m_major;
    std::uint8_t m_minor;
    std::string m_magic = "TEST-Infotext";
    std::vector<std::uint8_t> m_globals;
    std::vector<std::uint8_t> m_constants;
    std::size_t m_constantCount = 0;
    std::map<std::string, int> m_stringPool;
    bool m_globalsPlaced = false;
    bool m_constantsPlaced = false;
    std::vector<Item> m_items;
    std::vector<std::string> m_warnings;

    friend class Block;
};
