#pragma once

#include <QFont>
#include <QPalette>
#include <QString>

#include <functional>

class AppSettings;
class QApplication;
class QIODevice;
class QWidget;
class UpdateManager;

// The steps of main that need no window: identity, font, look, logging and the headless job-text
// conversion. GUI thread, before any worker thread exists.
namespace AppStartup {

inline constexpr char kStyle[] = "Fusion";
inline constexpr char kApplicationName[] = "Kovr0";
inline constexpr char kDisplayName[] = "Kovr0 2.0";
inline constexpr char kVersion[] = "2026.11.19";
inline constexpr char kIcon[] = ":/icons/kovr0.svg";
inline constexpr char kTranslateWord[] = "translate";
inline constexpr char kSimulationWord[] = "simulation";
inline constexpr int kUpdateCheckDelayMs = 5000;

void setIdentity(QApplication& app);

// The "ui" font entries with their defaults.
QFont applicationFont(const AppSettings& settings);

// Used while no look was ever saved.
QPalette darkPalette();

// The saved look when there is one, else the dark palette with an empty style sheet.
void applyLook();

// log4cplus set-up plus the "KOVRA_ENABLE_LOGGING" / "KOVRA_DEV_LOGGING" switches.
void configureLogging();

// Starts an update check (manual, requester) and returns its manager, or null.
using UpdateCheck = std::function<UpdateManager*(bool manual, QWidget* requester)>;

// Once delayMs have passed, the automatic update check with the window as requester; nothing
// when the window is gone by then. The check itself honours "updates"/"checkAtStartup".
void armUpdateCheck(QWidget* window, int delayMs, UpdateCheck check = {});

// Right after the window shows, once per start: the question whether the crash dumps of earlier
// runs may be sent, and their upload.
void armCrashReportOffer(QWidget* window);

// Exact, case-sensitive comparison of whole arguments; the first (program) is skipped.
bool hasWord(const QStringList& arguments, const char* word);

// Converts the job-text sources, printing each progress line to `out`; the process exit code.
int runTranslate(QIODevice& out);

} // namespace AppStartup
