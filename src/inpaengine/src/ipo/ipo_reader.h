#pragma once

#include "inpaengine/src/ipo/ipo_program.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A cursor over the bytes of one IPO file, used for one parse. Every read is checked against
// the end of the data first, so a cut or lying file throws "Unexpected end of data at offset N"
// (N the offset of the field that does not fit) and nothing is allocated beyond what the
// remaining bytes can hold. Other refusals are the loader's messages; all are
// std::runtime_error.
class IpoReader
{
public:
    // The bytes must outlive the reader.
    explicit IpoReader(const std::vector<std::uint8_t>& bytes);

    // Version bytes and magic line; throws when the magic is not exactly "TEST-Infotext".
    void readHeader(Inpa::IpoProgram& program);
    bool atEnd() const { return m_pos >= m_bytes.size(); }
    std::size_t position() const { return m_pos; }

    Inpa::IpoBlockHeader readBlockHeader();
    // Reads the block's payload and children and files the block in the program.
    void storeBlock(Inpa::IpoProgram& program, const Inpa::IpoBlockHeader& header);

    Inpa::ScreenBlock readScreen(const Inpa::IpoBlockHeader& header);
    Inpa::MenuBlock readMenu(const Inpa::IpoBlockHeader& header);
    Inpa::MenuBlock readStateMachine(const Inpa::IpoBlockHeader& header);
    std::vector<std::uint8_t> readGlobals(std::uint16_t count);
    std::vector<Inpa::StackEntry> readConstants(std::uint16_t count);
    std::vector<Inpa::Instruction> readCode(std::uint16_t count);
    // Up to the next LF, which is consumed; Windows-1252 converted to UTF-8.
    std::string readText();
    double readReal();

private:
    void need(std::size_t n) const;
    void skip(std::size_t n);
    bool nextTypeIs(std::uint8_t type) const;
    std::uint8_t readU8();
    std::uint16_t readU16();
    std::uint32_t readU32();
    Inpa::FunctionBlock readBody(const Inpa::IpoBlockHeader& header);
    Inpa::ItemBlock readItem();
    Inpa::MenuBlock readWithItems(const Inpa::IpoBlockHeader& header, std::uint8_t childType);
    Inpa::StackEntry readConstant();
    Inpa::StackEntry readConstantValue(std::uint8_t type);
    Inpa::StackEntry readVersion1Constant();
    std::uint8_t version1GlobalType(std::uint8_t stored) const;
    Inpa::Instruction decode(std::uint32_t word) const;

    const std::vector<std::uint8_t>& m_bytes;
    std::size_t m_pos = 0;
    std::uint8_t m_major = 0;
    std::int32_t m_blockCounter = 0;
};
