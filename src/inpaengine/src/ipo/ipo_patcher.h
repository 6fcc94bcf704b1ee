#pragma once

#include "inpaengine/src/ipo/ipo_file_model.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace Inpa {

// A refused patch operation; what() is English text shown to the user as it stands.
class IpoPatchError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace Inpa

// What happens to jumps whose target is exactly the insertion position.
enum class InsertJumpMode : int {
    // They keep reaching the instruction that was there, which moves down.
    KeepOld = 0,
    // They reach the first inserted instruction.
    ToNew = 1,
    // Jumps before the position reach the inserted code; jumps behind it keep the old target.
    ForwardToNew = 2,
};

// The checked changes of an IpoFileModel. Each operation checks everything first and changes the
// model only when all checks pass, so a refusal (Inpa::IpoPatchError) leaves the model as it
// was. Value types are given in the current numbering; version 1 files get their own type bytes,
// and what does not exist there is refused. Made on the spot around a model it does not own.
class IpoPatcher
{
public:
    explicit IpoPatcher(IpoFileModel& target)
        : model(&target)
    {
    }

    IpoFileModel* model;

    // Each returns the index of the new constant in the first CONSTANTS block.
    std::int64_t addConstant(IpoFileConstant&& constant);
    // bool, byte, int, long or ulong, in the type's range.
    std::int64_t addIntegerConstant(std::uint8_t type, std::int64_t value);
    std::int64_t addRealConstant(double value);
    // bytes are Windows-1252 already.
    std::int64_t addStringConstant(const std::string& bytes);
    // The index of the new global in the first GLOBALS block.
    std::uint16_t addGlobal(std::uint8_t type);

    IpoFileBlock& codeBlock(std::size_t blockIndex);
    IpoFileConstant& constantAt(std::size_t index);

    // Jumps of the block keep their targets; the inserted words' own targets are final, counted
    // in the new code.
    void insertInstructions(std::size_t blockIndex, std::size_t position,
                            const std::vector<std::uint32_t>& words, InsertJumpMode mode);
    // Refused when a kept jump targets a removed word other than the first.
    void removeInstructions(std::size_t blockIndex, std::size_t position, std::size_t count);
    void setBlockLabels(std::size_t blockIndex, const QString& label1, const QString& label2);

    // Parses the text by the constant's type: bool true/false/1/0, integers in C notation
    // (0x hexadecimal, leading 0 octal), reals with a point, strings untrimmed.
    void setConstantFromText(std::size_t index, const QString& text);
    void setIntegerConstant(std::size_t index, std::int64_t value);
    void setRealConstant(std::size_t index, double value);
    void setStringConstant(std::size_t index, const QString& text);

private:
    IpoFileBlock& dataBlock(int index, const char* missing);
};

// The stored type byte of a new constant.
std::uint8_t fileConstantType(std::uint8_t type, bool isV1x);
// The value bytes of an integer-like constant, after the range check.
std::vector<std::uint8_t> integerConstantPayload(std::uint8_t type, std::int64_t value);
// Throws unless the bytes fit a string constant.
void checkStringConstantText(const std::string& bytes);
