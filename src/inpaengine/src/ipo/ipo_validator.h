#pragma once

#include "inpaengine/src/ipo/ipo_file_model.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

// One finding of IpoValidator.
struct IpoFinding
{
    // 0 error, 1 warning.
    int severity = 0;
    // Block index, -1 for the whole file.
    int block = -1;
    // ip in a code block, constant index in a CONSTANTS block; -1 for the whole block.
    int index = -1;
    // UTF-8.
    std::string message;
};

// Judges an IpoFileModel against what INPA.exe accepts: the header, the shape of every block, the
// constants and every instruction of every code block. It never changes the model and never
// throws for a bad one; the findings come in the order the checks run, and none means the file
// passes. Runs on the caller's thread over a model nothing changes meanwhile.
class IpoValidator
{
public:
    static std::vector<IpoFinding> validate(const IpoFileModel& model);
    // One line for the user: "ERROR  block #3 FUNCTION 'main' ip 12: ...".
    static std::string formatFinding(const IpoFileModel& model, const IpoFinding& finding);

private:
    explicit IpoValidator(const IpoFileModel& model);

    void run();
    void collect();
    void checkBlock(int b);
    void checkConstants(int b);
    void checkCode(int b);
    void checkInstruction(int b, int ip, std::uint32_t word, std::size_t blockSize);
    // A SCREEN, MENU or STATEMACHINE handle by its reference scope.
    void checkHandle(int b, int ip, std::uint8_t scope, std::uint16_t x);
    void checkCallE(int b, int ip, std::uint16_t x);
    void add(int severity, int block, int index, std::string message);

    const IpoFileModel& m_model;
    const bool m_v1x;
    std::vector<IpoFinding> m_findings;
    std::set<std::uint16_t> m_screens;
    std::set<std::uint16_t> m_menus;
    std::set<std::uint16_t> m_stateMachines;
    std::set<std::uint16_t> m_functions;
    int m_constantBlocks = 0;
    int m_globalBlocks = 0;
    // Of the last such block, as the interpreter keeps it.
    std::size_t m_constantCount = 0;
    std::size_t m_globalCount = 0;
    // The CONSTANTS and GLOBALS blocks the interpreter keeps (the last of each); -1 without.
    int m_liveConstants = -1;
    int m_liveGlobals = -1;
};
