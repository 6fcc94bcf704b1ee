/*
 * Keeps the latest value of each signal and turns every frame into a job carrying all of them, so
 * a frame updates its own signals and repeats the others. The first frame ties the device's
 * counter to the host clock; later end times follow the device alone.
 */
#include "extsources/canjobbuilder.h"

#include "extsources/extsourceresults.h"

namespace {

// These indexes address both kResults and m_values, so the order must match the table, and the
// four wheels must stay consecutive for the loop in decode().
enum Value { WheelSpeed1, WheelSpeed2, WheelSpeed3, WheelSpeed4, EngineSpeed, Pedal, Speed };

struct ResultName
{
    const char* name;
    const char* displayName;
};

constexpr ResultName kResults[CANJobBuilder::kValueCount] = {
    { "wspd1", "Wheel Speed1" },
    { "wspd2", "Wheel Speed2" },
    { "wspd3", "Wheel Speed3" },
    { "wspd4", "Wheel Speed4" },
    { "RPM", "RPM" },
    { "Pedal", "Pedal" },
    { "Speed", "Speed" },
};

constexpr int kWheelSpeedsId = 0x0CE;
constexpr int kPedalAndEngineId = 0x0AA;
constexpr int kVehicleSpeedId = 0x1A0;

// Values are kept in single precision, as the adapter's consumers always had them.
double single(double value)
{
    return double(float(value));
}

// Low byte first: 0x40, 0x1F gives 0x1F40 = 8000.
unsigned wordAt(const CANFrame& frame, int at)
{
    return unsigned(frame.data[size_t(at)]) | unsigned(frame.data[size_t(at + 1)]) << 8;
}

} // namespace

CANJobBuilder::CANJobBuilder(const QString& jobName)
    : m_job(std::string(), jobName.toStdString())
{
}

JobPtr CANJobBuilder::build(const CANFrame& frame, int64_t hostNowMs)
{
    advanceClock(frame.timestamp);
    if (!m_started) {
        m_started = true;
        // With host time 10000 and a first device time of 200 the origin is 9800; a frame at
        // device time 350 then ends at 10150.
        m_usbTinStart = hostNowMs - m_deviceTime;
    }
    decode(frame);
    // A copy of the template, so each job has its own results.
    JobPtr job = JobPtr::create(m_job);
    job->results.reserve(kValueCount);
    for (int i = 0; i < kValueCount; ++i)
        job->results.push_back(
            ExtSourceResults::real(kResults[i].name, kResults[i].displayName, m_values[size_t(i)]));
    job->endTime = m_usbTinStart + m_deviceTime;
    return job;
}

void CANJobBuilder::advanceClock(uint16_t timestamp)
{
    // A smaller stamp means the counter wrapped. This needs at least one frame per counter period,
    // as one step back adds just one period.
    if (timestamp < m_previousTimestamp)
        m_wrapOffset += kCounterPeriodMs;
    m_previousTimestamp = timestamp;
    m_deviceTime = m_wrapOffset + timestamp;
}

void CANJobBuilder::decode(const CANFrame& frame)
{
    // A frame shorter than its rule reads keeps the previous values.
    switch (frame.id) {
    case kWheelSpeedsId:
        if (frame.dlc < 8)
            return;
        for (int wheel = 0; wheel < 4; ++wheel)
            m_values[size_t(WheelSpeed1 + wheel)] = single(wordAt(frame, 2 * wheel));
        return;
    case kPedalAndEngineId:
        if (frame.dlc < 6)
            return;
        m_values[Pedal] = single(frame.data[3] * 0.39);
        // A raw word of 8000 gives 2000.
        m_values[EngineSpeed] = single(wordAt(frame, 4) * 0.25);
        return;
    case kVehicleSpeedId:
        if (frame.dlc < 2)
            return;
        // Only the low four bits of the second byte belong to the speed: 0xE8, 0x03 gives 3 * 256
        // + 232 = 1000, so 100.
        m_values[Speed] = single(((frame.data[1] & 0x0F) * 256 + frame.data[0]) * 0.1);
        return;
    default:
        return;
    }
}
