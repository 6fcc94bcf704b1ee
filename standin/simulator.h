#pragma once

#include "description.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QWaitCondition>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>

namespace standin {

// The whole state of the stand-in library: sessions, the job each runs, the description they
// answer from and the test counters. Every entry point takes the one lock, so any thread may
// call at any time.
class Simulator
{
public:
    static Simulator& instance();

    int init(uint32_t* handle);
    void end(uint32_t handle);
    void job(uint32_t handle, const char* ecu, const char* job, const char* parameters,
             const char* results);
    int state(uint32_t handle);
    void breakJob(uint32_t handle);
    int errorCode(uint32_t handle);
    void errorText(uint32_t handle, char* buffer, int size);

    int resultSets(uint32_t handle, uint16_t* sets);
    int resultNumber(uint32_t handle, uint16_t* count, uint16_t set);
    int resultName(uint32_t handle, char* buffer, uint16_t index, uint16_t set);
    int resultFormat(uint32_t handle, int* format, const char* name, uint16_t set);
    int resultNumeric(uint32_t handle, const char* name, uint16_t set, NumericValue* out);
    int resultText(uint32_t handle, char* buffer, const char* name, uint16_t set);
    int resultBinary(uint32_t handle, uint8_t* buffer, uint16_t* length, const char* name,
                     uint16_t set);

    int setConfig(uint32_t handle, const char* name, const char* value);
    int getConfig(uint32_t handle, const char* name, char* buffer);

    const char* versionInfo(const char* field);
    int stat(const char* counter);
    int lastArgument(const char* field, char* buffer, int size);
    void reset();

    // Limits of what the library writes into callers' buffers, terminating zero included.
    static constexpr int kMaxText = 1024;
    static constexpr int kMaxConfig = 256;

private:
    struct RunningJob
    {
        bool exists = false;
        JobAnswer answer;
        std::string ecu;
        std::string job;
        std::string variant;
        std::string parameters;
        int busyMs = 0; // this run's, jitter drawn
        int polls = 0;
        QElapsedTimer clock;
        bool breakRequested = false;
        int pollsSinceBreak = 0;
        bool done = false;
        int finalState = 1;
        ErrorSpec error;
        std::vector<ResultSet> sets; // [0] is the system set
    };
    struct Session
    {
        std::map<std::string, std::string> config; // upper-case names
        RunningJob job;
    };

    Simulator() = default;
    void ensureLoaded();
    bool load(const QString& path, QString* error);
    Session* session(uint32_t handle);
    bool settled(RunningJob& job);
    void finish(RunningJob& job, int state);
    const ResultValue* findResult(uint32_t handle, const char* name, uint16_t set);
    const ResultSet* findSet(uint32_t handle, uint16_t set);
    // Holds a call on a blocking job (JobAnswer::blockWhileBusy) with m_mutex released while it
    // waits, so that a break or an end from another thread gets through.
    void waitWhileBlocked(uint32_t handle);
    void applyConfig(Session& s) const;
    const char* intern(const std::string& text);
    double simulatedTime() const;
    void setSimulatedTime(const char* value, bool* ok);

    QMutex m_mutex;
    QWaitCondition m_changed; // a break or an end that blocked calls wait for
    bool m_loaded = false;
    Description m_description;
    QString m_descriptionPath;
    QString m_loadError; // the description named at start could not be used
    std::map<uint32_t, Session> m_sessions;
    uint32_t m_nextHandle = 1;
    ErrorSpec m_noSessionError; // what calls without a session report
    std::map<std::string, int> m_counters;
    std::map<std::string, std::string> m_lastArguments;
    std::set<std::string> m_interned; // never shrinks: handed-out pointers stay valid
    std::minstd_rand m_jitter; // busy-time jitter; the same sequence in every copy
    // The time live values follow, in seconds: since the first call, or fixed through the
    // configuration value "StandinTime".
    QElapsedTimer m_timeClock;
    double m_timeBase = 0.0;
    bool m_timeFixed = false;
};

} // namespace standin
