/*
 * Serves script calls by turning numbered arguments into requests to the host imports and turning
 * the answers into output arguments and a return value. The functions keep no state between calls,
 * so whatever lasts, such as the current directory, is held behind the host object. Success has no
 * common code: depending on the call it is 1, 0, a text length or a number above 32, and scripts
 * see that difference. Functions that hand back text fetch it once into a local, so the text and
 * the reported length agree.
 */
#include "inpaengine/src/runtime/host_system_functions.h"

#include "inpaengine/src/runtime/calle_args.h"
#include "inpaengine/src/runtime/inpa_host_imports.h"

#include <algorithm>

namespace Inpa::hostfunctions {

namespace {

constexpr std::size_t kOpenFileRecordSize = 136;
constexpr std::size_t kOpenFilePathOffset = 8;
// One byte less than the room after the offset: 8 + 127 = 135, so byte 135 of the 136 stays zero
// and ends even a cut path.
constexpr std::size_t kOpenFilePathBytes = 127;
// OF_DELETE of the Windows OpenFile style flags.
constexpr int kOpenFileDelete = 512;
// What a started program answers: ShellExecute reports success with any value above 32.
constexpr std::int32_t kShellExecuteStarted = 42;

std::int32_t length(const std::string& text)
{
    // Clamped before the cast, since a larger size would turn into a negative length.
    return static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
}

std::int32_t oneOrZero(bool ok)
{
    return ok ? 1 : 0;
}

} // namespace

// Starts from all zeros, so only nonzero fields and the path need writing. For a 200-character
// path the first 127 characters land in bytes 8 to 134.
std::vector<std::uint8_t> openFileRecord(const std::string& path, bool ok)
{
    std::vector<std::uint8_t> record(kOpenFileRecordSize, 0);
    record[0] = static_cast<std::uint8_t>(kOpenFileRecordSize);
    record[1] = 1;
    record[2] = ok ? 0 : 2;
    // The count is bounded by the path's own size too, as copy_n would otherwise read past the end
    // of a short path.
    std::copy_n(path.begin(), std::min(path.size(), kOpenFilePathBytes),
                record.begin() + kOpenFilePathOffset);
    return record;
}

void getCurrentDirectory(CalleArgs& args, INpaHostImports& host)
{
    const std::string directory = host.currentDirectory();
    args.setString(1, directory);
    args.setReturnInt(length(directory));
}

void inpaGetDir(CalleArgs& args, INpaHostImports& host)
{
    const std::string directory = host.currentDirectory();
    args.setString(0, directory);
    args.setReturnInt(length(directory));
}

void setCurrentDirectory(CalleArgs& args, INpaHostImports& host)
{
    args.setReturnInt(oneOrZero(host.setCurrentDirectory(args.argString(0))));
}

// Reports 0 for success and -1 for failure, unlike setCurrentDirectory, which gives 1 and 0 for
// the same host call.
void inpaChDir(CalleArgs& args, INpaHostImports& host)
{
    args.setReturnInt(host.setCurrentDirectory(args.argString(0)) ? 0 : -1);
}

void createDirectory(CalleArgs& args, INpaHostImports& host)
{
    args.setReturnInt(oneOrZero(host.createDirectory(args.argString(0))));
}

void openFile(CalleArgs& args, INpaHostImports& host)
{
    const std::string path = args.argString(0);
    const int style = args.argInt(2);
    bool ok = host.fileExists(path);
    // Deletion is tried only on an existing file, and its result replaces ok. With style 512, a
    // missing file and a failed deletion both end as error code 2 and return value -1.
    if (ok && (style & kOpenFileDelete))
        ok = host.deleteFile(path);
    // The callback may be unset; the script then gets only the return value.
    if (args.storeStructure)
        args.storeStructure(args.argInt(1), 0, openFileRecord(path, ok));
    args.setReturnInt(ok ? 1 : -1);
}

void getPrivateProfileString(CalleArgs& args, INpaHostImports& host)
{
    // Argument 4, the buffer size, is not read: the whole value goes back.
    const std::string value = host.readIniString(args.argString(0), args.argString(1),
                                                 args.argString(2), args.argString(5));
    args.setString(3, value);
    args.setReturnInt(length(value));
}

void getPrivateProfileInt(CalleArgs& args, INpaHostImports& host)
{
    args.setReturnInt(
        host.readIniInt(args.argString(0), args.argString(1), args.argInt(2), args.argString(3)));
}

void writePrivateProfileString(CalleArgs& args, INpaHostImports& host)
{
    args.setReturnInt(oneOrZero(host.writeIniString(args.argString(0), args.argString(1),
                                                    args.argString(2), args.argString(3))));
}

void getEnvironmentVariable(CalleArgs& args, INpaHostImports& host)
{
    const std::string value = host.environmentVariable(args.argString(0));
    args.setString(1, value);
    args.setReturnInt(length(value));
}

// The length goes to argument 1, not into the return value, which is 1 even for an empty name.
void getComputerName(CalleArgs& args, INpaHostImports& host)
{
    const std::string name = host.computerName();
    args.setString(0, name);
    args.setInt(1, length(name));
    args.setReturnInt(1);
}

void getUserName(CalleArgs& args, INpaHostImports& host)
{
    const std::string name = host.userName();
    args.setString(0, name);
    args.setInt(1, length(name));
    args.setReturnInt(1);
}

void getWindowsDirectory(CalleArgs& args, INpaHostImports& host)
{
    const std::string directory = host.windowsDirectory();
    args.setString(0, directory);
    args.setReturnInt(length(directory));
}

void getCommandLine(CalleArgs& args, INpaHostImports& host)
{
    args.setReturnString(host.commandLine());
}

// The low 32 bits are read as signed, so 3000000000 ms comes back as -1294967296.
void getTickCount(CalleArgs& args, INpaHostImports& host)
{
    // A 32-bit millisecond counter wraps after 49.7 days, as the Windows one does.
    args.setReturnInt(static_cast<std::int32_t>(static_cast<std::uint32_t>(host.tickCount())));
}

// The converted text goes both into the argument and into the return value, so a script may use
// either.
void charLower(CalleArgs& args, INpaHostImports& host)
{
    const std::string text = host.toLower(args.argString(0));
    args.setString(0, text);
    args.setReturnString(text);
}

void charUpper(CalleArgs& args, INpaHostImports& host)
{
    const std::string text = host.toUpper(args.argString(0));
    args.setString(0, text);
    args.setReturnString(text);
}

// Argument 0 is not read. A failed start returns 0, which stays below the success limit of 32.
void shellExecute(CalleArgs& args, INpaHostImports& host)
{
    const bool started = host.shellExecute(args.argString(1), args.argString(2), args.argString(3));
    args.setReturnInt(started ? kShellExecuteStarted : 0);
}

void copyFile(CalleArgs& args, INpaHostImports& host)
{
    args.setReturnInt(
        oneOrZero(host.copyFile(args.argString(0), args.argString(1), args.argInt(2) != 0)));
}

void deleteFile(CalleArgs& args, INpaHostImports& host)
{
    args.setReturnInt(oneOrZero(host.deleteFile(args.argString(0))));
}

// Sets no return value and makes no sound.
void messageBeep(CalleArgs&, INpaHostImports&) { }

void apiGetConfig(CalleArgs& args, INpaHostImports& host)
{
    std::string value;
    const bool found = host.getEdiabasConfig(args.argString(1), &value);
    // An unknown name overwrites the output with an empty text, so the return value alone tells it
    // from a setting that is empty.
    args.setString(2, found ? value : std::string());
    args.setReturnInt(oneOrZero(found));
}

void apiSetConfig(CalleArgs& args, INpaHostImports& host)
{
    args.setReturnInt(oneOrZero(host.setEdiabasConfig(args.argString(1), args.argString(2))));
}

} // namespace Inpa::hostfunctions
