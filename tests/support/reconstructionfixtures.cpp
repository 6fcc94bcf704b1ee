/*
 * Supplies small assembler programs together with the source lines expected from their
 * reconstruction. statementFixtures() holds the code of one function f per case, and
 * functionFixture() wraps such code into a complete program with the constants it may refer to
 * and, if f takes parameters, a caller. Code, parameter count and expected lines of an entry
 * depend on each other: adding one instruction shifts jump targets and the ranges shown behind the
 * lines.
 */
#include "support/reconstructionfixtures.h"

namespace testsupport {

// Jump targets in the code count from the first instruction of f, so the text put around it does
// not shift them.
QByteArray functionFixture(const QByteArray& code, int parameters)
{
    // The cases refer to these constants by position, so their order must stay: calle 0 is
    // expected as func(...) and calle 1 as plain(...). The newline after the code is needed
    // because the cases end right after their last instruction.
    QByteArray text = ".const string \"lib::func:3.abc\"\n.const string \"plain\"\n"
                      ".const real 2.5\n.function 1 \"f\"\n"
        + code + '\n';
    // Without parameters no caller is written and f stands alone.
    if (parameters > 0) {
        text += ".function 2 \"caller\"\n    frame\n";
        // Two parameters, for example, give two pushimm lines between frame and call, and so two
        // call arguments.
        for (int i = 0; i < parameters; ++i)
            text += "    pushimm int 0\n";
        text += "    call local 1\n";
    }
    return text;
}

// The list is built at the first call and shared from then on, so callers may keep the reference
// while the tests run.
const std::vector<StatementFixture>& statementFixtures()
{
    // In the expected lines, [a,b) is the half-open range of instruction indices a line covers,
    // and the end line carries the block number and the instruction count. In the while case load,
    // pushimm, alu and jmpnz are 0 to 3, so the head shows [0,4), and jmpnz 7 points at the final
    // ret. The condition is printed as the one for falling through, which is why a backward jmpnz
    // appears negated, as in if (!(l_00)) goto L_0000. Of byte 0x141 only the low byte 0x41
    // counts, printed as 65.
    static const std::vector<StatementFixture> fixtures = {
        // Block numbers: the CONSTANTS block is 0, f is 1.
        { "while",
          R"(
        load local 0
        pushimm int 10
        alu lt
        jmpnz 7
        load global 1
        pushr global 2
        jmp 0
        ret)",
          1,
          { "f(p_00) [start 1]", "{", "    while (p_00 < 10) [0,4)", "    {",
            // A store ends the statement without a MOVE too.
            "        g_02 = g_01; [4,6)", "    } [6,7)", "    return; [7,8)", "} [end 1 8]" } },
        { "if else",
          R"(
        load global 1
        jmpnz 4
        ret
        jmp 5
        ret
        ret)",
          0,
          { "f() [start 1]", "{", "    if (g_01) [0,2)", "    {", "        return; [2,3)",
            "    } [3,4)", "    else", "    {", "        return; [4,5)", "    }",
            "    return; [5,6)", "} [end 1 6]" } },
        { "forward if",
          R"(
        load global 1
        pushimm int 3
        alu eq
        alu not
        jmpnz 6
        ret
        ret)",
          0,
          { "f() [start 1]", "{", "    if (!(g_01 == 3)) [0,5)", "    {", "        return; [5,6)",
            // The closing brace stands for the jump: no label, which the compiler would refuse.
            "    }", "    return; [6,7)", "} [end 1 7]" } },
        { "backward condition",
          R"(
        pushimm int 1
        pushr local 0
        move 1
        load local 0
        jmpnz 0
        ret)",
          1,
          { "f(p_00) [start 1]", "{", "  L_0000:",
            // A store names the slot, never the parameter.
            "    l_00 = 1; [0,3)",
            // So does the goto's condition.
            "    if (!(l_00)) goto L_0000; [3,5)", "    return; [5,6)", "} [end 1 6]" } },
        { "jump into a statement",
          R"(
        jmp 2
        load global 1
        pushr global 2
        move 1
        ret)",
          0,
          { "f() [start 1]", "{", "    goto L_0002; [0,1)", "    g_02 = g_01; [1,4)",
            "    return; [4,5)", "} [end 1 5]" } },
        { "two back jumps to one head",
          R"(
        load global 1
        jmpnz 7
        load global 2
        jmpnz 5
        jmp 0
        nop
        jmp 0
        ret)",
          0,
          { "f() [start 1]", "{", "  L_0000:", "    while (g_01) [0,2)", "    {",
            "        if (g_02) [2,4)", "        {", "            goto L_0000; [4,5)", "        }",
            "    } [6,7)", "    return; [7,8)", "} [end 1 8]" } },
        { "condition leaves earlier pushes uncovered",
          R"(
        load global 1
        load global 2
        jmpnz 4
        ret
        ret)",
          0,
          { "f() [start 1]", "{", "    if (g_02) [1,3)", "    {", "        return; [3,4)", "    }",
            "    return; [4,5)", "} [end 1 5]" } },
        { "calls",
          R"(
        frame
        load const 0
        pushimm int 1
        alu neg
        calle 0
        frame
        pushimm bool 1
        calle 1
        frame
        pushimm byte 0x141
        calle 2
        frame
        load local 0
        load const "a + b"
        alu mul
        call sys settitle)",
          1,
          { "f(p_00) [start 1]", "{", "    func(\"lib::func:3.abc\", -1); [0,5)",
            "    plain(TRUE); [5,8)", "    dll_call(65); [8,11)",
            "    settitle(p_00 * \"a + b\"); [11,16)", "} [end 1 16]" } },
        { "frame without a call",
          R"(
        frame
        load global 1
        move 1
        call sys settitle
        ret)",
          0,
          { "f() [start 1]", "{", "    // callextern(settitle) [3,4)", "    return; [4,5)",
            "} [end 1 5]" } },
        { "assignments",
          R"(
        load global 1
        pushimm int 2
        alu mul
        pushimm int 3
        alu add
        pushr global 2
        move 1
        load global 1
        load global 2
        pushr global 3
        move 1
        load 0x42 3
        pushr global 1
        move 1
        pushref const 1
        pushr 0x40 2
        load global 1
        pushrefstore local 0
        move 1
        load global 1
        pushrefstore local 1
        load global 1
        pushrefstore 0x40 2)",
          1,
          { "f(p_00) [start 1]", "{", "    g_02 = g_01 * 2 + 3; [0,7)",
            // Values below the top are dropped.
            "    g_03 = g_02; [8,11)", "    g_01 = scope_42[3]; [11,14)",
            "    var_40_02 = ref_01[1]; [14,16)", "    p_00 = g_01; [16,19)",
            "    l_01 = g_01; [19,21)", "    ref_40_02 = g_01; [21,23)", "} [end 1 23]" } },
        { "code that writes nothing",
          R"(
        alloc int
        nop
        pushr global 1
        move 1
        alu add
        ret)",
          0,
          { "f() [start 1]", "{", "    return; [5,6)", "} [end 1 6]" } },
        { "comments",
          R"(
        logtable 4
        op 200 1 0xbeef
        calle 1
        jmpnz 0)",
          0,
          { "f() [start 1]", "{", "  L_0000:", "    // logtable(4) [0,1)",
            "    // unknown_c8(01, beef) [1,2)", "    // callimport( plain ) [2,3)",
            "    if (...) goto L_0000; [3,4)", "} [end 1 4]" } },

    };
    return fixtures;
}

} // namespace testsupport
