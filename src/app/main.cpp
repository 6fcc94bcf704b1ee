/*
 * Starts the program: logging, display attributes and the crash filter first, then the application
 * object with its font and look, then the EDIABAS library, and last either the command-line
 * translation or the main window with its event loop. The library is settled before the window,
 * whose constructor sets up the runner that EDIABAS calls go through.
 */
#include "app/appstartup.h"
#include "app/ediabaslibrarystartup.h"
#include "app/mainwindow.h"
#include "app/ui/startupmessages.h"
#include "diagnostics/crashdumpfilter.h"
#include "platform/quitsignals.h"
#include "shell/appsettings.h"
#include "shell/theme.h"
#include "translation/translationmgr.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>

#include <log4cplus/initializer.h>
#include <log4cplus/logger.h>

#include <cstdio>

namespace {

// Themes travel from the scanner's thread through queued signals.
[[maybe_unused]] const bool s_themeTypeRegistered = [] {
    qt_themes::registerThemeMetaType();
    return true;
}();

} // namespace

int main(int argc, char* argv[])
{
    log4cplus::Initializer logInit;
    // Must come before QApplication is built. PassThrough keeps a scale such as 1.5 instead of
    // rounding it to 2.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
    QT_WARNING_POP
    QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL, true);
    CrashDumpFilter::install();

    QApplication app(argc, argv);
    AppStartup::setIdentity(app);
    QApplication::setFont(AppStartup::applicationFont(*AppSettings::instance()));
    AppStartup::applyLook();
    TranslationMgr::instance(&app);
    AppStartup::configureLogging();

    log4cplus::Logger::getInstance("ediabas");
    EdiabasLibraryStartup::Environment environment = EdiabasLibraryStartup::Environment::system();
    environment.warn = StartupMessages::warn;
    EdiabasLibraryStartup::run(*AppSettings::instance(), environment);

    const QStringList arguments = QCoreApplication::arguments();
    if (argc > 1 && AppStartup::hasWord(arguments, AppStartup::kTranslateWord)) {
        // Translation runs without a main window and gives its result as the exit code; 1 also
        // means that stdout could not be opened.
        QFile out;
        if (!out.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered))
            return 1;
        return AppStartup::runTranslate(out);
    }

    MainWindow window(arguments);
    window.show();
    window.applyMdiAreaBackgroundFromSettings();
    window.repolishSubWindows();
    window.restoreWindowState();
    AppStartup::armUpdateCheck(&window, AppStartup::kUpdateCheckDelayMs);
    AppStartup::armCrashReportOffer(&window);
    // Ctrl+C in the terminal or a termination request closes the window like the user would.
    QuitSignals quitSignals;
    // close() runs closeEvent(), which saves the window state; quit() then ends the loop even if
    // other windows are still open.
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &window, [&window] {
        window.close();
        QCoreApplication::quit();
    });
    return app.exec();
}
