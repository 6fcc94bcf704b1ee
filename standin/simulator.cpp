/*
 * Plays the API calls against a description instead of a real ECU. init() opens a session, job()
 * picks an answer and its busy time and stores them there, state() polls until the job is done,
 * and finish() builds the result sets that the result calls read. No thread works in the
 * background: a job moves on only when a call looks at it. The entry points take m_mutex, and
 * helpers such as session(), settled() and findSet() rely on it being held. Only
 * waitWhileBlocked() lets go of it, and end() and breakJob() wake the threads waiting there.
 */
#include "simulator.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

namespace standin {

namespace {

// What errorCode() and errorText() give for a handle without a session; a failed init() puts its
// own error in this place until a later one succeeds.
const ErrorSpec kNoSession{ 126, true, "API-0006: ACCESS DENIED - NO OPEN SESSION" };

// The names stat() knows besides "openSessions": one listed but not yet counted gives 0, an
// unlisted one -1, so a new counter needs an entry here.
const char* const kCounters[] = { "init",      "end",       "break",  "job",       "state",
                                  "errorCode", "errorText", "result", "setConfig", "getConfig" };

const char* const kArgumentFields[] = { "ecu",           "job",
                                        "parameters",    "results",
                                        "setConfigName", "setConfigValue",
                                        "getConfigName", "descriptionPath",
                                        "loadError" };

std::string text(const char* s)
{
    return s ? std::string(s) : std::string();
}

// Copies at most size - 1 bytes and always terminates.
void copyOut(const std::string& from, char* to, int size)
{
    if (!to || size <= 0)
        return;
    const size_t n = std::min(from.size(), static_cast<size_t>(size - 1));
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

ResultValue textValue(const char* name, const std::string& value)
{
    ResultValue r;
    r.name = name;
    r.format = FormatText;
    r.text = value;
    return r;
}

ResultValue numberValue(const char* name, int format, long long value)
{
    ResultValue r;
    r.name = name;
    r.format = format;
    r.hasNumber = true;
    r.integer = value;
    return r;
}

std::string lower(const std::string& s)
{
    std::string out = s;
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

const std::map<std::string, std::string>* presetIdentity(const QByteArray& preset)
{
    static const std::map<std::string, std::string> kBmw{
        { "FileVersion", "7.3.0.0" },         { "CompanyName", "BMW AG" },
        { "FileDescription", "EDIABAS API" }, { "LegalCopyright", "Copyright (C) BMW AG" },
        { "ProductName", "EDIABAS" },
    };
    static const std::map<std::string, std::string> kEdiabasLib{
        { "FileVersion", "1.0.0.0" },
        { "CompanyName", "EdiabasLib" },
        { "FileDescription", "EdiabasLib API" },
        { "LegalCopyright", "Copyright (C) EdiabasLib contributors" },
        { "ProductName", "EdiabasLib" },
    };
    const QByteArray p = preset.trimmed().toLower();
    if (p == "bmw")
        return &kBmw;
    if (p == "ediabaslib")
        return &kEdiabasLib;
    return nullptr;
}

// KOVR0_STANDIN_CONFIG, else "standin.json" beside this library when it exists (a run folder
// ships its scenario that way), else empty for the built-in description.
QString defaultDescriptionPath()
{
    const QString fromEnvironment = qEnvironmentVariable("KOVR0_STANDIN_CONFIG");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
#if !defined(_WIN32)
    Dl_info info{};
    // dladdr names the loaded object that holds an address; a function of this library leads to
    // its own path rather than the host program's.
    if (dladdr(reinterpret_cast<void*>(&builtinDescriptionJson), &info) && info.dli_fname) {
        const QString beside = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath()
            + QStringLiteral("/standin.json");
        if (QFileInfo(beside).isFile())
            return beside;
    }
#endif
    return {};
}

std::string trimmed(const std::string& s)
{
    const size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// The answer a job with argument items gives the parameters, or null when they name no item
// or one it does not know.
std::unique_ptr<JobAnswer> itemsAnswer(const JobSpec& spec, const std::string& parameters)
{
    const ArgumentItems& items = spec.argumentItems;
    if (!items.enabled)
        return nullptr;
    // Empty fields are kept so that skip counts positions: with ";" and skip 1, "X;a;;b" splits
    // into four fields, X is passed over, the empty one ignored, and the results of A and B are
    // joined in that order. The separator must not be empty, or from would never move on.
    std::vector<std::string> fields;
    for (size_t from = 0;;) {
        const size_t at = parameters.find(items.separator, from);
        fields.push_back(parameters.substr(from, at == std::string::npos ? at : at - from));
        if (at == std::string::npos)
            break;
        from = at + items.separator.size();
    }
    ResultSet set;
    bool any = false;
    for (size_t i = static_cast<size_t>(items.skip); i < fields.size(); ++i) {
        const std::string key = upper(trimmed(fields[i]));
        if (key.empty())
            continue;
        const auto it = items.items.find(key);
        // One unknown item turns the whole list down, and job() falls back to the job's plain
        // answer.
        if (it == items.items.end())
            return nullptr;
        set.insert(set.end(), it->second.begin(), it->second.end());
        any = true;
    }
    if (!any)
        return nullptr;
    set.insert(set.end(), items.after.begin(), items.after.end());
    // Error, timing and final state come from the plain answer; its sets are replaced.
    auto answer = std::make_unique<JobAnswer>(spec.answer);
    answer->sets = { std::move(set) };
    return answer;
}

} // namespace

Simulator& Simulator::instance()
{
    // Never destroyed: a host that calls exit() while its runner thread is inside a job would
    // have the job's state torn down under it.
    static Simulator* const s = new Simulator;
    return *s;
}

void Simulator::ensureLoaded()
{
    if (m_loaded)
        return;
    // Set before loading, so a failed load is not tried again at each call; the error stays in
    // m_loadError and makes init() fail until setConfig() brings in a usable description.
    m_loaded = true;
    m_timeClock.start();
    m_noSessionError = kNoSession;
    parseDescription(builtinDescriptionJson(), m_description, nullptr);
    const QString path = defaultDescriptionPath();
    if (!path.isEmpty()) {
        QString error;
        if (!load(path, &error))
            m_loadError = QStringLiteral("cannot use description '%1': %2").arg(path, error);
    }
}

bool Simulator::load(const QString& path, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = f.errorString();
        return false;
    }
    // Parsed into a local so that a bad file leaves the current description, path and sessions
    // untouched.
    Description d;
    if (!parseDescription(f.readAll(), d, error))
        return false;
    m_description = std::move(d);
    m_descriptionPath = path;
    m_loadError.clear();
    // Open sessions take the new values too, over any they set themselves under the same names;
    // names the new description lacks stay as they were. A job already started keeps its copied
    // answer.
    for (auto& [handle, s] : m_sessions)
        applyConfig(s);
    return true;
}

void Simulator::applyConfig(Session& s) const
{
    for (const auto& [name, value] : m_description.config)
        s.config[upper(name)] = value;
}

Simulator::Session* Simulator::session(uint32_t handle)
{
    const auto it = m_sessions.find(handle);
    return it == m_sessions.end() ? nullptr : &it->second;
}

// The host may hold on to the returned pointer, so the text must outlive a change of description;
// m_interned keeps it, nothing here removes entries, and equal texts share one.
const char* Simulator::intern(const std::string& text)
{
    return m_interned.insert(text).first->c_str();
}

int Simulator::init(uint32_t* handle)
{
    QMutexLocker lock(&m_mutex);
    ensureLoaded();
    ++m_counters["init"];
    if (!handle)
        return 0;
    if (!m_loadError.isEmpty()) {
        m_noSessionError = ErrorSpec{ 10, true, "STANDIN: " + m_loadError.toStdString() };
        *handle = 0;
        return 0;
    }
    if (m_description.initFails) {
        m_noSessionError = m_description.initError;
        *handle = 0;
        return 0;
    }
    // Handles count upwards and are not reused after end(), so an old one finds no session.
    const uint32_t h = m_nextHandle++;
    Session& s = m_sessions[h];
    applyConfig(s);
    m_noSessionError = kNoSession;
    *handle = h;
    return 1;
}

void Simulator::end(uint32_t handle)
{
    QMutexLocker lock(&m_mutex);
    ++m_counters["end"];
    m_sessions.erase(handle);
    m_changed.wakeAll();
}

void Simulator::job(uint32_t handle, const char* ecu, const char* job, const char* parameters,
                    const char* results)
{
    QMutexLocker lock(&m_mutex);
    ensureLoaded();
    ++m_counters["job"];
    // Recorded before the session check, so lastArgument() shows them even for a call with a bad
    // handle.
    m_lastArguments["ecu"] = text(ecu);
    m_lastArguments["job"] = text(job);
    m_lastArguments["parameters"] = text(parameters);
    m_lastArguments["results"] = text(results);
    Session* s = session(handle);
    if (!s)
        return;

    RunningJob j;
    j.exists = true;
    j.ecu = text(ecu);
    j.job = upper(text(job));
    j.clock.start();
    const auto ecuIt = m_description.ecus.find(upper(j.ecu));
    if (ecuIt == m_description.ecus.end()) {
        j.answer.error = m_description.unknownEcu;
        j.answer.finalState = 3;
    } else {
        j.variant = ecuIt->second.variant;
        const auto jobIt = ecuIt->second.jobs.find(j.job);
        if (jobIt == ecuIt->second.jobs.end()) {
            j.answer.error = m_description.unknownJob;
            j.answer.finalState = 3;
        } else {
            // The exact parameter text comes first, with no trimming or case folding, then the
            // argument items, then the plain answer.
            const auto argIt = jobIt->second.byArgument.find(text(parameters));
            if (argIt != jobIt->second.byArgument.end())
                j.answer = argIt->second;
            else if (auto items = itemsAnswer(jobIt->second, text(parameters)))
                j.answer = std::move(*items);
            else
                j.answer = jobIt->second.answer;
        }
    }
    j.parameters = text(parameters);
    j.busyMs = j.answer.busyMs;
    if (j.answer.busyPerResultMs > 0) {
        size_t results = 0;
        for (const ResultSet& set : j.answer.sets)
            results += set.size();
        j.busyMs += j.answer.busyPerResultMs * static_cast<int>(results);
    }
    if (j.answer.busyJitterMs > 0) {
        const int spread = j.answer.busyJitterMs;
        // A spread of 20 gives a remainder of 0 to 40 and so a shift of -20 to 20 ms; the sum is
        // then kept from falling below zero.
        j.busyMs += static_cast<int>(m_jitter() % static_cast<unsigned>(2 * spread + 1)) - spread;
        j.busyMs = std::max(j.busyMs, 0);
    }
    s->job = std::move(j);
}

// Completes a job once; the callers check done first. State 2, a cancelled job, ends with neither
// error nor sets, state 1 with the answer's error and its sets, and other states with the error
// alone.
void Simulator::finish(RunningJob& j, int state)
{
    j.done = true;
    j.finalState = state;
    j.sets.clear();
    if (state == 2) {
        j.error = ErrorSpec{};
        return;
    }
    j.error = j.answer.error;
    if (state != 1)
        return;
    // Set 0 is the system set, and the answer's own sets follow from 1. SAETZE counts only those,
    // as resultSets() does.
    ResultSet system;
    system.push_back(textValue("VARIANTE", j.variant));
    system.push_back(textValue("OBJECT", lower(j.variant)));
    system.push_back(
        numberValue("SAETZE", FormatWord, static_cast<long long>(j.answer.sets.size())));
    system.push_back(textValue("JOBNAME", j.job));
    system.push_back(textValue("JOBSTATUS", std::string()));
    // Both values come from the description in force now, which may have been replaced since the
    // job began.
    system.push_back(numberValue("UBATTCURRENT", FormatInteger, m_description.ubatt));
    system.push_back(numberValue("IGNITIONCURRENT", FormatInteger, m_description.ignition));
    system.insert(system.end(), j.answer.system.begin(), j.answer.system.end());
    j.sets.push_back(std::move(system));
    j.sets.insert(j.sets.end(), j.answer.sets.begin(), j.answer.sets.end());
    // Runs on the copies in j.sets with one moment for all of them, so live values belong together
    // and read the same however often they are fetched.
    applyLiveValues(j.sets, simulatedTime());
    applyMemoryReads(j.sets, j.parameters);
}

double Simulator::simulatedTime() const
{
    return m_timeFixed ? m_timeBase : m_timeBase + m_timeClock.elapsed() / 1000.0;
}

void Simulator::setSimulatedTime(const char* value, bool* ok)
{
    const QByteArray text = QByteArray(value).trimmed();
    if (text.isEmpty()) {
        // Runs on from the fixed moment, so time never jumps back.
        m_timeBase = simulatedTime();
        // Cleared only after the base was taken: while fixed, simulatedTime() leaves out the
        // clock, which has run on. Fixed at 50 with the clock at 8000 ms, the other order would go
        // on from 58.
        m_timeFixed = false;
        m_timeClock.restart();
        *ok = true;
        return;
    }
    const double t = text.toDouble(ok);
    if (!*ok || !std::isfinite(t)) {
        *ok = false;
        return;
    }
    m_timeBase = t;
    m_timeFixed = true;
}

// Lets the error and result calls complete a job without a further state() call. It counts no
// poll, and it leaves a job with a pending break to state(), which counts the break polls.
bool Simulator::settled(RunningJob& j)
{
    if (j.done)
        return true;
    if (j.answer.stuck || (j.breakRequested && !j.answer.ignoreBreak))
        return false;
    if (j.polls < j.answer.busyPolls || j.clock.elapsed() < j.busyMs)
        return false;
    finish(j, j.answer.finalState);
    return true;
}

int Simulator::state(uint32_t handle)
{
    QMutexLocker lock(&m_mutex);
    ++m_counters["state"];
    // Comes before the lookup, because the wait releases the mutex and end() may remove the
    // session meanwhile.
    waitWhileBlocked(handle);
    Session* s = session(handle);
    if (!s)
        return 3;
    RunningJob& j = s->job;
    if (!j.exists)
        return 1;
    if (j.done)
        return j.finalState;
    ++j.polls;
    // Looked at before the busy test, so even a stuck job can be cancelled. With breakPolls 3, two
    // polls give 0 and the third gives 2.
    if (j.breakRequested && !j.answer.ignoreBreak) {
        if (++j.pollsSinceBreak >= j.answer.breakPolls)
            finish(j, 2);
        return j.done ? 2 : 0;
    }
    // The current poll is already counted: busyPolls 2 gives 0 twice, and the third poll finishes
    // the job if busyMs has passed too.
    const bool busy
        = j.answer.stuck || j.polls <= j.answer.busyPolls || j.clock.elapsed() < j.busyMs;
    if (busy)
        return 0;
    finish(j, j.answer.finalState);
    return j.finalState;
}

void Simulator::breakJob(uint32_t handle)
{
    QMutexLocker lock(&m_mutex);
    ++m_counters["break"];
    // Only marks the job; state() carries the break out, and a finished job keeps its state and
    // results.
    if (Session* s = session(handle); s && s->job.exists && !s->job.done)
        s->job.breakRequested = true;
    m_changed.wakeAll();
}

void Simulator::waitWhileBlocked(uint32_t handle)
{
    // Each wake-up checks everything again, since it may be spurious or meant for another handle.
    for (;;) {
        Session* s = session(handle);
        if (!s)
            return;
        const RunningJob& j = s->job;
        if (!j.exists || j.done || !j.answer.blockWhileBusy)
            return;
        if (j.breakRequested && !j.answer.ignoreBreak)
            return;
        qint64 waitMs = -1; // until woken
        if (!j.answer.stuck) {
            waitMs = j.busyMs - j.clock.elapsed();
            if (waitMs <= 0)
                return; // busy by polls only: nothing to wait for
        }
        // At 50 ms, with busyMs 500 and a limit of 200, the wait is 150 ms rather than 450. After
        // that the call returns although the job is still busy.
        if (j.answer.blockLimitMs > 0) {
            const qint64 limitLeft = j.answer.blockLimitMs - j.clock.elapsed();
            if (limitLeft <= 0)
                return;
            // The -1 for no end must not go into min(), where it would win over the limit.
            waitMs = waitMs < 0 ? limitLeft : std::min(waitMs, limitLeft);
        }
        // The session may be gone when this returns: it is looked up again.
        m_changed.wait(&m_mutex,
                       waitMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever)
                                  : QDeadlineTimer(waitMs));
    }
}

int Simulator::errorCode(uint32_t handle)
{
    QMutexLocker lock(&m_mutex);
    ++m_counters["errorCode"];
    Session* s = session(handle);
    if (!s)
        return m_noSessionError.code;
    // A job still running gives 0; unlike the result calls, this does not wait for a blocking job.
    if (!s->job.exists || !settled(s->job))
        return 0;
    return s->job.error.code;
}

void Simulator::errorText(uint32_t handle, char* buffer, int size)
{
    QMutexLocker lock(&m_mutex);
    ++m_counters["errorText"];
    if (!buffer || size <= 0)
        return;
    const ErrorSpec* e = nullptr;
    Session* s = session(handle);
    if (!s)
        e = &m_noSessionError;
    else if (s->job.exists && settled(s->job))
        e = &s->job.error;
    copyOut(e && e->hasText ? e->text : std::string(), buffer, size);
}

// Shared by the result calls: it counts, blocks if the answer asks for it, and settles the job.
// The pointer leads into the session and is good only while the mutex is held.
const ResultSet* Simulator::findSet(uint32_t handle, uint16_t set)
{
    ++m_counters["result"];
    waitWhileBlocked(handle);
    Session* s = session(handle);
    if (!s || !s->job.exists || !settled(s->job) || s->job.finalState != 1)
        return nullptr;
    if (set >= s->job.sets.size())
        return nullptr;
    return &s->job.sets[set];
}

const ResultValue* Simulator::findResult(uint32_t handle, const char* name, uint16_t set)
{
    const ResultSet* rs = findSet(handle, set);
    if (!rs || !name)
        return nullptr;
    // Case is ignored, and the first of several results with the same name wins.
    const std::string wanted = upper(name);
    for (const ResultValue& r : *rs) {
        if (upper(r.name) == wanted)
            return &r;
    }
    return nullptr;
}

int Simulator::resultSets(uint32_t handle, uint16_t* sets)
{
    QMutexLocker lock(&m_mutex);
    // Once set 0 was found, the session exists and has at least one set, so the count below, which
    // leaves out the system set, cannot fall under 0.
    const ResultSet* system = findSet(handle, 0);
    if (!system || !sets)
        return 0;
    *sets = static_cast<uint16_t>(session(handle)->job.sets.size() - 1);
    return 1;
}

int Simulator::resultNumber(uint32_t handle, uint16_t* count, uint16_t set)
{
    QMutexLocker lock(&m_mutex);
    const ResultSet* rs = findSet(handle, set);
    if (!rs || !count)
        return 0;
    *count = static_cast<uint16_t>(rs->size());
    return 1;
}

int Simulator::resultName(uint32_t handle, char* buffer, uint16_t index, uint16_t set)
{
    QMutexLocker lock(&m_mutex);
    const ResultSet* rs = findSet(handle, set);
    // Counting starts at 1; 0 is turned away here since index - 1 would wrap round.
    if (!rs || !buffer || index < 1 || index > rs->size())
        return 0;
    // Up to kMaxText bytes with the terminator are written, so the caller's buffer needs that much
    // room.
    copyOut((*rs)[index - 1u].name, buffer, kMaxText);
    return 1;
}

int Simulator::resultFormat(uint32_t handle, int* format, const char* name, uint16_t set)
{
    QMutexLocker lock(&m_mutex);
    const ResultValue* r = findResult(handle, name, set);
    if (!r || !format)
        return 0;
    *format = r->format;
    return 1;
}

int Simulator::resultNumeric(uint32_t handle, const char* name, uint16_t set, NumericValue* out)
{
    QMutexLocker lock(&m_mutex);
    const ResultValue* r = findResult(handle, name, set);
    if (!r || !out)
        return 0;
    *out = numericValue(*r);
    // out is filled even when the value is not numeric, as for the text "abc"; the return value
    // tells the two apart.
    return out->ok ? 1 : 0;
}

int Simulator::resultText(uint32_t handle, char* buffer, const char* name, uint16_t set)
{
    QMutexLocker lock(&m_mutex);
    const ResultValue* r = findResult(handle, name, set);
    if (!r || !buffer)
        return 0;
    copyOut(textForm(*r), buffer, kMaxText);
    return 1;
}

int Simulator::resultBinary(uint32_t handle, uint8_t* buffer, uint16_t* length, const char* name,
                            uint16_t set)
{
    QMutexLocker lock(&m_mutex);
    const ResultValue* r = findResult(handle, name, set);
    if (!r || !buffer || !length || r->format != FormatBinary)
        return 0;
    std::memcpy(buffer, r->binary.data(), r->binary.size());
    *length = static_cast<uint16_t>(r->binary.size());
    return 1;
}

int Simulator::setConfig(uint32_t handle, const char* name, const char* value)
{
    QMutexLocker lock(&m_mutex);
    ensureLoaded();
    ++m_counters["setConfig"];
    m_lastArguments["setConfigName"] = text(name);
    m_lastArguments["setConfigValue"] = text(value);
    if (!name || !value)
        return 0;
    // Both STANDIN names come before the session lookup, so they work with any handle, also after
    // a failed init().
    if (upper(name) == "STANDINCONFIG") {
        QString path = QString::fromUtf8(value);
        if (path.isEmpty())
            path = defaultDescriptionPath();
        QString error;
        if (path.isEmpty()) {
            parseDescription(builtinDescriptionJson(), m_description, nullptr);
            m_descriptionPath.clear();
            m_loadError.clear();
            for (auto& [h, s] : m_sessions)
                applyConfig(s);
            return 1;
        }
        if (!load(path, &error)) {
            // Kept apart from m_loadError, so the current description stays in use and a failed
            // switch does not itself make init() fail.
            m_lastArguments["loadError"]
                = QStringLiteral("cannot use description '%1': %2").arg(path, error).toStdString();
            return 0;
        }
        return 1;
    }
    if (upper(name) == "STANDINTIME") {
        bool ok = false;
        setSimulatedTime(value, &ok);
        return ok ? 1 : 0;
    }
    Session* s = session(handle);
    // The length limit leaves room for the terminator, so getConfig() can give the value back
    // whole.
    if (!s || std::strlen(value) >= static_cast<size_t>(kMaxConfig))
        return 0;
    s->config[upper(name)] = value;
    return 1;
}

int Simulator::getConfig(uint32_t handle, const char* name, char* buffer)
{
    QMutexLocker lock(&m_mutex);
    ensureLoaded();
    ++m_counters["getConfig"];
    m_lastArguments["getConfigName"] = text(name);
    if (!name || !buffer)
        return 0;
    if (upper(name) == "STANDINCONFIG") {
        copyOut(m_descriptionPath.toStdString(), buffer, kMaxConfig);
        return 1;
    }
    if (upper(name) == "STANDINTIME") {
        copyOut(QByteArray::number(simulatedTime(), 'g', 15).toStdString(), buffer, kMaxConfig);
        return 1;
    }
    Session* s = session(handle);
    if (!s)
        return 0;
    const auto it = s->config.find(upper(name));
    if (it == s->config.end())
        return 0;
    copyOut(it->second, buffer, kMaxConfig);
    return 1;
}

const char* Simulator::versionInfo(const char* field)
{
    QMutexLocker lock(&m_mutex);
    ensureLoaded();
    if (!field)
        return nullptr;
    // The variable is read at each call, and when it names a preset the description's identity is
    // ignored as a whole.
    const auto* preset = presetIdentity(qgetenv("KOVR0_STANDIN_IDENTITY"));
    const std::map<std::string, std::string>& identity = preset ? *preset : m_description.identity;
    const auto it = identity.find(field);
    return it == identity.end() ? nullptr : intern(it->second);
}

int Simulator::stat(const char* counter)
{
    QMutexLocker lock(&m_mutex);
    if (!counter)
        return -1;
    if (std::strcmp(counter, "openSessions") == 0)
        return static_cast<int>(m_sessions.size());
    for (const char* known : kCounters) {
        if (std::strcmp(counter, known) == 0) {
            const auto it = m_counters.find(known);
            return it == m_counters.end() ? 0 : it->second;
        }
    }
    return -1;
}

int Simulator::lastArgument(const char* field, char* buffer, int size)
{
    QMutexLocker lock(&m_mutex);
    ensureLoaded();
    if (!field)
        return -1;
    std::string value;
    if (std::strcmp(field, "descriptionPath") == 0) {
        value = m_descriptionPath.toStdString();
    } else if (std::strcmp(field, "loadError") == 0) {
        value = m_loadError.isEmpty() ? m_lastArguments["loadError"] : m_loadError.toStdString();
    } else {
        // Checked first because operator[] below would add an entry for an unknown name.
        const auto known
            = std::find_if(std::begin(kArgumentFields), std::end(kArgumentFields),
                           [field](const char* f) { return std::strcmp(f, field) == 0; });
        if (known == std::end(kArgumentFields))
            return -1;
        value = m_lastArguments[field];
    }
    copyOut(value, buffer, size);
    // The full length, even if the copy was cut or no buffer was given, so a caller can ask for
    // the size first.
    return static_cast<int>(value.size());
}

// Clears the records alone; sessions, description and simulated time stay, and so does a load
// error from start-up.
void Simulator::reset()
{
    QMutexLocker lock(&m_mutex);
    m_counters.clear();
    m_lastArguments.clear();
}

} // namespace standin
