#pragma once

#include <QByteArray>
#include <QStringList>

#include <vector>

// The programs the reconstruction tests decompile, shared with the tests that read the
// reconstructed source back: both halves of the tooling must speak one language.
namespace testsupport {

// Every block kind and closing form of both views in one small program. Block numbers in file
// order: GLOBALS 0, CONSTANTS 1, helper 2, main 3, s_plain 4 with its LINE 5 and CONTROL 6,
// s_empty_func 7 with SCREENFUNC 8, s_func 9 with SCREENFUNC 10 and LINE 11, m_noinit 12 with
// items 13 and 14, m_init 15, sm 16 with STATE 17.
inline constexpr char kReconstructionDocument[] = R"(
.global int
.global string
.function 3 "helper"
    ret
.function 1 "main"
    frame
    load global 1
    call local 3
    ret
.screen 5 "s_plain"
    alloc int
.line 6 "L" arg1="Title" arg2="ARG"
    pushimm int 1
    pushr global 1
    move 1
.control 7 "c"
    ret
.screen 8 "s_empty_func"
.screenfunc 9
.screen 10 "s_func"
    alloc int
.screenfunc 11
    frame
    load const "x"
    call sys settitle
.line 12 "L2" arg1="A" arg2="B"
.menu 20 "m_noinit"
.menuitem 21 "" key=1 arg1="F1"
    ret
.menuitem 22 "" key=2 arg1="F2"
.menu 23 "m_init"
    ret
.statemachine 30 "sm"
    ret
.state 31 "idle"
    ret
)";

// Function 1 "f" holds the code; with parameters, function 2 calls it with that many values so
// that f gets them as p_00 and on.
QByteArray functionFixture(const QByteArray& code, int parameters);

// Code of f in the assembler's text form, and the annotated lines of f it reconstructs to
// (testsupport::annotatedLines).
struct StatementFixture
{
    const char* name;
    QByteArray code;
    int parameters;
    QStringList lines;
};

const std::vector<StatementFixture>& statementFixtures();

} // namespace testsupport
