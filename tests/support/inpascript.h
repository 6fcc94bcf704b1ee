#pragma once

#include "inpaengine/src/base/engine_clock.h"
#include "inpaengine/src/ipo/ipo_program.h"
#include "inpaengine/src/ipo/stack_entry.h"
#include "inpaengine/src/runtime/screen_model.h"
#include "inpaengine/src/runtime/vm.h"

#include <QStringList>

#include <memory>
#include <vector>

namespace testsupport {

// A program from the assembler's text form, statements separated by '|'.
Inpa::IpoProgram inpaProgram(const QString& source);

// "int 31", "string \"abc\"", "real 2.5000", "bool true", "ref global#3".
QString describeEntry(const Inpa::StackEntry& entry);

// The engine clock a test sets by hand. A sleep is recorded, not waited for, and moves the
// monotonic time on by what was asked.
class ManualEngineClock : public Inpa::EngineClock
{
public:
    QDateTime localNow() override { return now; }
    std::int64_t monotonicMs() override { return monotonic; }
    void sleep(std::int64_t ms, const std::function<bool()>&) override
    {
        sleeps.push_back(ms);
        monotonic += ms;
    }

    QDateTime now;
    std::int64_t monotonic = 1000;
    std::vector<std::int64_t> sleeps;
};

// One script with its screen model and VM on the test thread; the VM's errors are collected.
struct InpaScript
{
    explicit InpaScript(const QString& source);

    // Runs function block id in the root context.
    void run(int id = 0);
    QString global(int index) const;
    // Replaces global index with a value of its own type: "int 5", "string \"x\"".
    void setGlobal(int index, const Inpa::StackEntry& entry);

    Inpa::IpoProgram program;
    Inpa::UIProvider ui;
    std::unique_ptr<Inpa::VM> vm;
    QStringList errors;
};

} // namespace testsupport
