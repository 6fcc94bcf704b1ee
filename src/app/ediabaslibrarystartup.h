#pragma once

#include "ediabas/ediabasapidetect.h"
#include "ediabas/ediabasloader.h"
#include "platform/libraryloader.h"

#include <QList>
#include <QString>

#include <functional>

class AppSettings;

// Start-up's choice and mapping of the EDIABAS API library, done before any job can bind it.
// Every contact with the system goes through Environment, so tests run it without a window.
// GUI thread, before worker threads exist; logs to "ediabas".
class EdiabasLibraryStartup
{
public:
    struct Environment
    {
        QString programDir;
        std::function<bool(const QString& dir)> setLibraryDirectory;
        std::function<LibraryLoader::LoadResult(const QString& path)> loadLibrary;
        std::function<EdiabasLoader::ModuleInfo()> currentlyLoaded;
        std::function<QList<EdiabasApiDetect::Candidate>()> detectCandidates;
        std::function<QString()> loadedEcuPath;
        // Shows the user a warning; empty means nobody is told but the log.
        std::function<void(const QString& title, const QString& text)> warn;

        // The running program's folder and the real loader; the access layer binds the copy
        // that was mapped.
        static Environment system();
    };

    struct Outcome
    {
        bool ediabasLibMode = true;
        QString chosenPath; // empty when no file was chosen
        QString libraryDirectory; // what setLibraryDirectory was given, EdiabasLib mode only
        bool loadAttempted = false;
        bool loaded = false;
    };

    // The file EdiabasLib ships as its API library ("Api64.dll"; the stand-in's name elsewhere).
    static QString apiFileName();

    static Outcome run(const AppSettings& settings, const Environment& environment);

private:
    static Outcome runEdiabasLib(const Environment& environment);
    static Outcome runBmw(const AppSettings& settings, const Environment& environment);
    static void logLoadedModule(const Environment& environment);
};
