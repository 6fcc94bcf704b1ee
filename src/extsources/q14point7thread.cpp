/*
 * Turns the reader's messages into jobs. The constructor loads the settings and hands port and
 * pause to the reader; from then on each dataRead arrives in onDataRead(), which lets through only
 * messages of exactly one frame, has boost and air/fuel ratio decoded and publishes the job. The
 * two decoders change no state and answer NaN for a frame that is too short. start() and stop()
 * pass straight on to the reader, which holds the port and the state of the exchange.
 */
#include "extsources/q14point7thread.h"

#include "diagnostics/logformat.h"
#include "extsources/extserialsettings.h"
#include "extsources/extsourceresults.h"
#include "extsources/extsourcesettings.h"
#include "jobs/cjob.h"
#include "jobs/jobresultring.h"
#include "shell/appsettings.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QtEndian>

#include <algorithm>
#include <bit>
#include <limits>
#include <utility>

namespace {

constexpr char kLoggerName[] = "qextrunnerthread";
constexpr char kDefaultPortName[] = "COM1";
constexpr int kBaudRate = 14400;
constexpr char kRawName[] = "RAWDATA_AS_HEX";
constexpr char kBoostName[] = "BOOST";
constexpr char kAfrName[] = "AFR";

// Counted from 0, so it is the eighteenth byte of the frame.
constexpr int kBoostOffset = 17;
// The sensor value reads no lower than this; below it the curve would turn back up.
constexpr float kLowestSensorValue = -57.0f;
// The lean branch's oxygen fraction goes no higher than that of air.
constexpr double kAirOxygen = 0.209;

// The four value bytes in the order a little-endian float has them.
QByteArray littleEndianValueBytes(const QByteArray& frame)
{
    QByteArray bytes(4, '\0');
    std::reverse_copy(frame.constData(), frame.constData() + 4, bytes.begin());
    return bytes;
}

// Maps the sensor value to lambda, with a curve of its own on each side of zero. On the lean side
// 10 gives an oxygen fraction of 0.02929 and lambda 1.00976 / (1 - 0.13942), about 1.173. On the
// rich side -57, the lowest value getAFR() lets in, gives 0.0875 - 0.3917 + 0.9966, about 0.692.
double lambdaFromSensorValue(double x)
{
    if (x > 0) {
        double oxygen = x * 0.002976 - (x * 3.59e-6) * x - 0.0001117;
        // The cap also keeps the divisor below positive: it would reach zero at an oxygen fraction
        // of 1 / 4.76, about 0.2101. At 0.209 it is still 0.00516, and lambda is about 207.
        oxygen = std::min(kAirOxygen, oxygen);
        return (oxygen / 3 + 1) / (1 - oxygen * 4.76);
    }
    // Rich side, and NaN.
    return (x * 2.692e-5) * x + x * 0.006872 + 0.9966;
}

} // namespace

Q14Point7Thread::Q14Point7Thread(const QString& name, QObject* parent)
    : QObject(parent)
    , name(name)
    , logger(log4cplus::Logger::getInstance(kLoggerName))
    , jobName(name.toStdString())
{
    KLOG_DEBUG(logger, "Q14Point7 started");
    Q14point7TimingSettings::registerMetaType();
    connect(&reader, &Q14Point7Reader::dataRead, this, &Q14Point7Thread::onDataRead);

    SerialPortSettings portSettings = ExtSerialSettings::eightNoneOne(kBaudRate);
    portSettings.name = QString::fromLatin1(kDefaultPortName);
    reader.setSerialSettings(portSettings);

    using namespace ExtSourceSettings;
    const AppSettings& settings = *AppSettings::instance();
    pauseInit = settings.value(k14Point7Group, kPauseInitKey, kDefaultPauseInitMs).toInt();
    KLOG_DEBUG(logger, "pause between init bytes:%d", pauseInit);
    const Q14point7TimingSettings timing = Q14point7TimingSettings::load(settings);
    dataPause = timing.dataPause;
    KLOG_DEBUG(logger, "pause between data request:%d", dataPause);
    readTimeout = timing.readTimeout;
    KLOG_DEBUG(logger, "read timeout:%d", readTimeout);
    lambda2afr = settings.value(k14Point7Group, kLambdaToAfrKey, kDefaultLambdaToAfr).toDouble();
    KLOG_DEBUG(logger, "lambda2afr conversion:%f", lambda2afr);
    reader.setDataPause(dataPause);
}

Q14Point7Thread::~Q14Point7Thread()
{
    KLOG_DEBUG(logger, "~Q14Point7()");
}

void Q14Point7Thread::setSerialSettings(const SerialPortSettings& settings)
{
    reader.setSerialSettings(settings);
}

void Q14Point7Thread::start()
{
    reader.start();
}

void Q14Point7Thread::stop()
{
    reader.stop();
}

void Q14Point7Thread::onTimingSettingsChanged(Q14point7TimingSettings s)
{
    KLOG_DEBUG(logger, "Timingsettings changed: dataPause:%d, readTimeout:%d", s.dataPause,
               s.readTimeout);
    // The values are kept as given while the reader raises a negative pause to 0, so
    // timingSettings() can report -5 while the reader waits 0 ms.
    dataPause = s.dataPause;
    readTimeout = s.readTimeout;
    reader.setDataPause(dataPause);
}

void Q14Point7Thread::onDataRead(QByteArray responseData)
{
    KLOG_DEBUG(logger, "read msg: '%S'", responseData.toHex());
    // The start-up answers come this way too.
    if (responseData.size() != Q14Point7Reader::kFrameBytes)
        return;
    QElapsedTimer building;
    building.start();
    CJob job;
    job.jobName = jobName;
    job.endTime = QDateTime::currentMSecsSinceEpoch();
    job.results.reserve(3);
    job.addResult(
        ExtSourceResults::text(kRawName, kRawName, QString::fromLatin1(responseData.toHex())));
    job.addResult(getBoost(responseData));
    job.addResult(getAFR(responseData));
    // Covers the decoding alone, in whole milliseconds, not the wait for the controller's answer.
    job.duration = building.elapsed();
    JobResultRing::instance()->publish(JobPtr::create(std::move(job)), 0);
}

// Example: the bytes 41 20 00 00 are the float 10, lambda is about 1.173, and with a factor of
// 14.7 the ratio is about 17.25.
CJobResult Q14Point7Thread::getAFR(const QByteArray& frame) const
{
    float value = std::numeric_limits<float>::quiet_NaN();
    if (frame.size() >= Q14Point7Reader::kFrameBytes) {
        // Most significant byte first.
        value = std::bit_cast<float>(qFromBigEndian<quint32>(frame.constData()));
        KLOG_DEBUG(logger, "AFR bytes 1-2-3-4:%S", littleEndianValueBytes(frame).toHex());
    }
    KLOG_DEBUG(logger, "AFR bytes converted to float:%3.3f", value);
    // Clamped in single precision; a NaN stays NaN.
    const float clamped = value < kLowestSensorValue ? kLowestSensorValue : value;
    const double afr = lambdaFromSensorValue(double(clamped)) * lambda2afr;
    KLOG_DEBUG(logger, "AFR actual:%4.2f", afr);
    return ExtSourceResults::real(kAfrName, kAfrName, afr);
}

CJobResult Q14Point7Thread::getBoost(const QByteArray& frame) const
{
    double boost = std::numeric_limits<double>::quiet_NaN();
    if (frame.size() > kBoostOffset) {
        // Without the cast a byte above 127 would turn negative where char is signed. The unsigned
        // range 0 to 255 gives a boost of -14.5 to about 58.0.
        const unsigned byte = static_cast<unsigned char>(frame.at(kBoostOffset));
        KLOG_DEBUG(logger, "boost byte (17) as unsigned char:%u", byte);
        // Rounded through single precision: 100 gives 13.930999755859375, not 13.931.
        boost = double(float(byte * 0.28431 - 14.5));
    }
    KLOG_DEBUG(logger, "boost val:%4.2f", boost);
    return ExtSourceResults::real(kBoostName, kBoostName, boost);
}
