/*
 * Builds the lookup table that leads from a call name's key to the function emulating that export.
 * Two constant tables feed it: one pairs keys with functions, the other gives further names to
 * keys of the first. Handlers receive the call's arguments and the host interface as parameters,
 * so the table itself holds no state of a call.
 */
#include "inpaengine/src/runtime/calle_registry.h"

#include "inpaengine/src/runtime/calle_args.h"
#include "inpaengine/src/runtime/host_system_functions.h"
#include "inpaengine/src/runtime/host_wvsprintf.h"
#include "inpaengine/src/runtime/sgbd_info_text.h"

#include <utility>

namespace Inpa {

namespace {

using Function = void (*)(CalleArgs&, INpaHostImports&);

struct Entry
{
    const char* key;
    Function run;
};

using namespace hostfunctions;

// Keys must be spelled as parseCalleName builds them, in lower case and with the library's ".dll"
// ending removed; an entry written otherwise would not be found.
constexpr Entry kHandlers[] = {
    { "kernel32::getcurrentdirectorya", getCurrentDirectory },
    { "kernel32::setcurrentdirectorya", setCurrentDirectory },
    { "kernel32::createdirectorya", createDirectory },
    { "kernel32::openfile", openFile },
    { "kernel32::getprivateprofilestringa", getPrivateProfileString },
    { "kernel32::getprivateprofileinta", getPrivateProfileInt },
    { "kernel32::writeprivateprofilestringa", writePrivateProfileString },
    { "kernel32::getenvironmentvariablea", getEnvironmentVariable },
    { "kernel32::getcomputernamea", getComputerName },
    { "kernel32::getwindowsdirectorya", getWindowsDirectory },
    { "kernel32::getcommandlinea", getCommandLine },
    { "kernel32::gettickcount", getTickCount },
    { "advapi32::getusernamea", getUserName },
    { "user32::charlowera", charLower },
    { "user32::charuppera", charUpper },
    { "user32::wvsprintfa", wvsprintf },
    { "shell32::shellexecutea", shellExecute },
    { "kernel32::copyfilea", copyFile },
    { "kernel32::deletefilea", deleteFile },
    { "user::messagebeep", messageBeep },
    { "xtract32::xtract", xtract },
    { "inpa_lib::getdir", inpaGetDir },
    { "inpa_lib::chdir", inpaChDir },
    { "api32::__apigetconfig", apiGetConfig },
    { "api32::__apisetconfig", apiSetConfig },
};

// The 16-bit library names scripts still use, and the ANSI names without their A.
constexpr std::pair<const char*, const char*> kSecondNames[] = {
    { "kernel::getprivateprofilestring", "kernel32::getprivateprofilestringa" },
    { "kernel::getprivateprofileint", "kernel32::getprivateprofileinta" },
    { "kernel::writeprivateprofilestring", "kernel32::writeprivateprofilestringa" },
    { "kernel::openfile", "kernel32::openfile" },
    { "user::wvsprintf", "user32::wvsprintfa" },
    { "user::ansiupper", "user32::charuppera" },
    { "user::ansilower", "user32::charlowera" },
    { "xtract::xtract", "xtract32::xtract" },
};

} // namespace

CalleRegistry buildCalleRegistry()
{
    CalleRegistry registry;
    // The main names go in first because the loop below looks them up. emplace keeps an existing
    // entry, so of two equal keys the earlier one would win.
    for (const Entry& entry : kHandlers)
        registry.emplace(entry.key, entry.run);
    // at throws std::out_of_range when the right-hand name is absent from kHandlers, so a mistyped
    // pair fails while the table is built, not at a script's call.
    for (const auto& [second, first] : kSecondNames)
        registry.emplace(second, registry.at(first));
    return registry;
}

} // namespace Inpa
