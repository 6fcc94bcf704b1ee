#pragma once

#include "inpaengine/src/ipo/ipo_program.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Inpa {

// Builds the program from the bytes of an IPO file in one forward pass; instructions are
// decoded here once so the interpreter never touches file bytes. Throws std::runtime_error on a
// wrong magic, an unknown version 1 type byte, or data that ends inside a field.
IpoProgram parseIpo(const std::vector<std::uint8_t>& bytes);

// path is UTF-8. Throws "Cannot open file: " + path, or passes on parseIpo's error.
IpoProgram loadIpoFile(const std::string& path);
// The whole file; path is UTF-8. Throws "Cannot open file: " or "Cannot read file: " + path.
std::vector<std::uint8_t> readIpoFileBytes(const std::string& path);

} // namespace Inpa
