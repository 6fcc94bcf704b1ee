#pragma once

#include "support/standinlibrary.h"
#include "support/tempworkdir.h"

#include <QByteArray>
#include <QList>

namespace testsupport {

// A test's own EDIABAS: a private copy of the stand-in, bound to the access layer and answering
// from the description, and a fresh working folder made current, holding the given kovra.ini
// before anything reads it. Make one in initTestCase (or init) and check isValid(); error()
// names the step that failed.
class StandinSession : public StandinLibrary
{
public:
    explicit StandinSession(const QByteArray& description, const QByteArray& kovraIni = {});

    const TempWorkDir& work() const { return m_work; }

private:
    TempWorkDir m_work;
};

// Starts the job on the bound library and polls its state while it is busy, at most maxPolls
// times; returns the last state.
int runJobToEnd(const char* ecu, const char* job, const char* parameters = "", int maxPolls = 1000);

// Starts the job `runs` times and times each from the start to the end of its first state call,
// in milliseconds; -1 for a run whose first state call did not answer ready.
QList<qint64> firstStateTimes(const char* ecu, const char* job, int runs);

} // namespace testsupport
