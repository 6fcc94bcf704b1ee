#pragma once

#include <string>

namespace Inpa {

class INpaHostImports;
struct CalleArgs;

// What the info text of an SGBD object file (.prg, .grp) gives a script: a result code and the
// text lines, each ended by CR LF, or "Fatal error - " and a message.
struct SgbdInfoText
{
    // The lines asked for, or the mode only checked the file.
    static constexpr int kDone = 0;
    // The next line would not fit into the maximum length; the text holds those that did.
    static constexpr int kTooLong = 1;
    static constexpr int kNotAnSgbdName = 102;
    static constexpr int kUnreadable = 103;
    static constexpr int kNotAnObjectFile = 204;

    int code = kDone;
    std::string text;
};

// Reads path through the host imports. mode 2 only checks the file, 0 gives every line, any
// other the lines before the first job line; the text stays below maxLength bytes.
SgbdInfoText extractSgbdText(INpaHostImports& host, const std::string& path, int mode,
                             int maxLength);

namespace hostfunctions {

// "xtract32::xtract": path, mode, output text, maximum length; returns the code.
void xtract(CalleArgs& args, INpaHostImports& host);

} // namespace hostfunctions
} // namespace Inpa
