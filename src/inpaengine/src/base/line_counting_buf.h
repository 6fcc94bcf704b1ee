#pragma once

#include <cstdint>
#include <streambuf>

namespace Inpa {

// Passes every character on to another stream buffer and counts the line feeds. It keeps no
// put area of its own, so the count is exact at every moment: the line a writer is about to
// start is lines + 1, known without scanning the text afterwards.
class LineCountingBuf : public std::streambuf
{
public:
    // The target is not owned and must outlive this buffer.
    explicit LineCountingBuf(std::streambuf* target);

    std::streambuf* target = nullptr;
    std::uint32_t lines = 0;

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char_type* s, std::streamsize n) override;
    int sync() override;
};

} // namespace Inpa
