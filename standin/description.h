#pragma once

#include "livevalue.h"
#include "resultvalue.h"

#include <QString>

#include <map>
#include <string>
#include <vector>

namespace standin {

struct ErrorSpec
{
    int code = 0;
    bool hasText = false;
    std::string text; // raw bytes
};

// How one job answers: how long it stays busy, how it ends, what it returns.
struct JobAnswer
{
    int busyPolls = 0; // __apiState calls that answer 0 (busy) before the job ends
    int busyMs = 0; // and/or milliseconds after __apiJob
    int busyPerResultMs = 0; // and this much longer per result the answer carries
    int busyJitterMs = 0; // each run's busy time varies by up to this much either way
    bool stuck = false; // busy until broken off (or for ever with ignoreBreak)
    bool ignoreBreak = false;
    // __apiState and the result calls wait inside the library while the job is busy, as a hung
    // interface makes them, until it ends, a break arrives, or blockLimitMs (0: no limit) after
    // __apiJob.
    bool blockWhileBusy = false;
    int blockLimitMs = 0;
    int breakPolls = 1; // __apiState calls after __apiBreak until state 2
    int finalState = 1;
    ErrorSpec error;
    std::vector<ResultSet> sets; // data sets 1..n
    ResultSet system; // extra results of set 0
};

// A job whose parameters name table rows: every named item adds its results to set 1, in the
// order named, and `after` ends the set. An item the job does not know, or no item at all,
// leaves the job's own answer.
struct ArgumentItems
{
    bool enabled = false;
    std::string separator = ";";
    int skip = 0; // leading fields that are no items
    std::map<std::string, ResultSet> items; // upper-case keys
    ResultSet after;
};

struct JobSpec
{
    JobAnswer answer;
    std::map<std::string, JobAnswer> byArgument; // exact parameter text
    ArgumentItems argumentItems; // when no exact parameter text matches
};

struct EcuSpec
{
    std::string variant;
    std::map<std::string, JobSpec> jobs; // upper-case job names
};

struct Description
{
    std::map<std::string, std::string> identity;
    std::vector<std::pair<std::string, std::string>> config; // initial configuration values
    bool initFails = false;
    ErrorSpec initError;
    ErrorSpec unknownEcu;
    ErrorSpec unknownJob;
    int ubatt = 1;
    int ignition = 1;
    std::map<std::string, EcuSpec> ecus; // upper-case ECU names
    SignalMap liveSignals; // named live values the results refer to
};

// Parses a JSON description; on failure returns false and says where in `error`.
bool parseDescription(const QByteArray& json, Description& out, QString* error);

// The small description used when no file is named.
const char* builtinDescriptionJson();

std::string upper(const std::string& s);

} // namespace standin
