#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Inpa {

class INpaHostImports;
struct CalleArgs;

// The CALLE host functions that stand for single Windows, INPA-library and EDIABAS-API exports:
// directories, files, INI files, system values, case conversion, program start and the EDIABAS
// configuration values. Each reads fixed argument positions, asks the host imports, which map
// every path, and writes back through the references the script passed. Failures are return
// values; output texts are never cut to a buffer size the script gives.
namespace hostfunctions {

void getCurrentDirectory(CalleArgs& args, INpaHostImports& host);
void setCurrentDirectory(CalleArgs& args, INpaHostImports& host);
void createDirectory(CalleArgs& args, INpaHostImports& host);
// Only checks for (or deletes) the file; fills a record laid out like the Windows OFSTRUCT.
void openFile(CalleArgs& args, INpaHostImports& host);
void getPrivateProfileString(CalleArgs& args, INpaHostImports& host);
void getPrivateProfileInt(CalleArgs& args, INpaHostImports& host);
void writePrivateProfileString(CalleArgs& args, INpaHostImports& host);
void getEnvironmentVariable(CalleArgs& args, INpaHostImports& host);
void getComputerName(CalleArgs& args, INpaHostImports& host);
void getWindowsDirectory(CalleArgs& args, INpaHostImports& host);
void getCommandLine(CalleArgs& args, INpaHostImports& host);
void getTickCount(CalleArgs& args, INpaHostImports& host);
void getUserName(CalleArgs& args, INpaHostImports& host);
void charLower(CalleArgs& args, INpaHostImports& host);
void charUpper(CalleArgs& args, INpaHostImports& host);
void shellExecute(CalleArgs& args, INpaHostImports& host);
void copyFile(CalleArgs& args, INpaHostImports& host);
void deleteFile(CalleArgs& args, INpaHostImports& host);
void messageBeep(CalleArgs& args, INpaHostImports& host);
void inpaGetDir(CalleArgs& args, INpaHostImports& host);
void inpaChDir(CalleArgs& args, INpaHostImports& host);
// Only the host imports' own table: never the EDIABAS session.
void apiGetConfig(CalleArgs& args, INpaHostImports& host);
void apiSetConfig(CalleArgs& args, INpaHostImports& host);

// The 136-byte record of openFile: length, 1, error code (0 or 2), five zeros, then the path's
// first 127 bytes, zero-padded.
std::vector<std::uint8_t> openFileRecord(const std::string& path, bool ok);

} // namespace hostfunctions
} // namespace Inpa
