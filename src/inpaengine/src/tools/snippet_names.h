#pragma once

#include <cstdint>
#include <map>
#include <string>

// The snippet compiler's name table. The caller owns it and keeps it across compiles, so that
// names one snippet declares can be used by the next; a failed compile keeps what it recorded.
struct SnippetNames
{
    std::map<std::string, std::uint16_t> globals;
    // Frame block index to the local names of that frame and their slots.
    std::map<std::uint64_t, std::map<std::string, std::uint16_t>> locals;
};

// The ALLOC words one compile put into a frame block; all 0 when it declared no local.
struct LocalsInsertion
{
    std::uint64_t frameBlockIndex = 0;
    // Where the ALLOC words went.
    std::uint64_t statementStart = 0;
    std::uint64_t count = 0;
};
