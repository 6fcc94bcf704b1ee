#pragma once

#include "ediabas/ediabasloader.h"

#include <QString>

#include <functional>

class QRunnerThread;

// The steps of the settings dialog's "Test connection": checks the loaded library against the
// selected implementation and, for EdiabasLib, opens and ends one EDIABAS session while the
// session is borrowed from the runner. The loaded module and the EDIABAS calls are given, so the
// decisions are driven without a dialog. GUI thread; blocks it for the borrow and the calls.
class EdiabasConnectionTest
{
public:
    struct Api
    {
        std::function<int()> init;
        std::function<void()> end;
        std::function<int()> state;
        std::function<QString()> errorText; // decoded; empty when EDIABAS has none
        // The process's EDIABAS access layer.
        static Api accessLayer();
    };

    enum class Outcome {
        NotLoaded, // no library mapped; nothing called
        Declined, // the loaded library differs from the choice and the user stopped
        Reachable, // a library that is not EdiabasLib: loaded, nothing called
        Ready, // apiInit gave a ready session
        Failed, // apiInit did not give a ready session
        Busy, // the session was not handed over in time; nothing called
    };

    struct Result
    {
        Outcome outcome = Outcome::NotLoaded;
        bool warning = false;
        QString title;
        QString text; // empty for Declined: nothing more is shown
    };

    // Asked when the loaded library differs from the choice; true tests it anyway.
    using Confirm = std::function<bool(const QString& question)>;

    static constexpr int kBorrowTimeoutMs = 3000;

    EdiabasConnectionTest(QRunnerThread* runner, EdiabasLoader::ModuleInfo loaded,
                          Api api = Api::accessLayer());

    void setBorrowTimeout(int ms) { m_timeoutMs = ms; }
    // `selected` is the data of the chosen implementation entry ("bmw" or "ediabaslib").
    Result run(const QString& selected, const Confirm& confirm) const;

private:
    Result initialise() const;

    QRunnerThread* m_runner;
    EdiabasLoader::ModuleInfo m_loaded;
    Api m_api;
    int m_timeoutMs = kBorrowTimeoutMs;
};
