/*
 * Checks an SGBD object file and copies its info text out line by line. The checks go from the
 * name to reading the file, its header and the text offset, and the first to fail decides code and
 * message. The text is found through an offset in the header that leads to a 4-byte length with
 * the scrambled bytes behind it.
 */
#include "inpaengine/src/runtime/sgbd_info_text.h"

#include "inpaengine/src/runtime/calle_args.h"
#include "inpaengine/src/runtime/calle_name.h"
#include "inpaengine/src/runtime/inpa_host_imports.h"

#include <algorithm>
#include <string_view>

namespace Inpa {

namespace {

constexpr std::string_view kObjectMagic = "@EDIABAS OBJECT";
constexpr std::size_t kMinimumFileSize = 160;
constexpr std::size_t kTextOffsetPointer = 144;
constexpr std::string_view kJobLine = "JOBNAME:";
constexpr char kScramble = static_cast<char>(0xF7);
constexpr std::string_view kLineEnd = "\r\n";

SgbdInfoText failure(int code, const std::string& message)
{
    return { code, "Fatal error - " + message + std::string(kLineEnd) };
}

// Little-endian, whatever the host's byte order. The caller makes sure that 4 bytes exist at
// offset; the 64-bit result lets it add to a value near 0xFFFFFFFF without wrapping.
std::uint64_t uint32At(const std::string& bytes, std::size_t offset)
{
    std::uint64_t value = 0;
    for (std::size_t k = 0; k < 4; ++k)
        value |= std::uint64_t(static_cast<unsigned char>(bytes[offset + k])) << (8 * k);
    return value;
}

} // namespace

SgbdInfoText extractSgbdText(INpaHostImports& host, const std::string& path, int mode,
                             int maxLength)
{
    const std::string lower = asciiLower(path);
    if (lower.size() <= 4 || !(lower.ends_with(".prg") || lower.ends_with(".grp")))
        return failure(SgbdInfoText::kNotAnSgbdName, "basenamepattern.PRG | basenamepattern.GRP");
    std::string file;
    if (!host.readFile(path, &file))
        return failure(SgbdInfoText::kUnreadable, "unable to open infile : " + lower);

    const std::string objectError = "BEST object file error";
    if (file.size() < kMinimumFileSize || !std::string_view(file).starts_with(kObjectMagic))
        return failure(SgbdInfoText::kNotAnObjectFile, objectError);
    const std::uint64_t textOffset = uint32At(file, kTextOffsetPointer);
    // The length field must fit as well: a text offset of 160 needs a file of at least 164 bytes.
    if (textOffset < kMinimumFileSize || textOffset + 4 > file.size())
        return failure(SgbdInfoText::kNotAnObjectFile, objectError);
    const std::size_t start = static_cast<std::size_t>(textOffset) + 4;
    const std::size_t stored = static_cast<std::size_t>(uint32At(file, start - 4));
    // A stored length that runs past the end of the file is cut to the bytes present, not
    // rejected.
    const std::size_t length = std::min(stored, file.size() - start);

    SgbdInfoText result;
    if (mode == 2)
        return result;
    // With maxLength 10 the limit is 9: a first line of 7 characters plus CR LF just fits, one of
    // 8 gives kTooLong. A limit of 0 admits no line.
    const std::size_t limit = maxLength > 0 ? static_cast<std::size_t>(maxLength) - 1 : 0;
    std::string line;
    // One step beyond the text supplies a line feed, so a last line without an ending is still
    // written out.
    for (std::size_t k = 0; k <= length; ++k) {
        const char c = k < length ? static_cast<char>(file[start + k] ^ kScramble) : '\n';
        if (c == '\r')
            continue;
        if (c != '\n' && c != '\0') {
            line.push_back(c);
            continue;
        }
        // Empty lines are dropped. A NUL ends the text, but only after the line before it has been
        // handled.
        if (!line.empty()) {
            if (mode != 0 && std::string_view(line).starts_with(kJobLine))
                return result;
            if (result.text.size() + line.size() + kLineEnd.size() > limit) {
                result.code = SgbdInfoText::kTooLong;
                return result;
            }
            result.text += line;
            result.text += kLineEnd;
            line.clear();
        }
        if (c == '\0')
            return result;
    }
    return result;
}

namespace hostfunctions {

void xtract(CalleArgs& args, INpaHostImports& host)
{
    const int maxLength = std::max(args.argInt(3), 0);
    const SgbdInfoText info = extractSgbdText(host, args.argString(0), args.argInt(1), maxLength);
    args.setString(2, info.text);
    args.setReturnInt(info.code);
}

} // namespace hostfunctions
} // namespace Inpa
