/*
 * Turns each received line into three results of one job: the reading, a tenth of it and the raw
 * bytes as hex. The names come from public members that must be set before data arrives, since
 * onDataReceived() reads them without a lock.
 */
#include "extsources/aemdatahandler.h"

#include "diagnostics/logformat.h"
#include "extsources/extserialsettings.h"
#include "extsources/extsourceresults.h"

#include <QDateTime>

namespace {
constexpr char kLoggerName[] = "qextrunnerthread";
constexpr char kDividedSuffix[] = "_DIV10";
constexpr char kDividedDisplaySuffix[] = " /10";
constexpr char kRawName[] = "rawdata";
} // namespace

AEMDataHandler::AEMDataHandler(QObject* parent)
    : QObject(parent)
    , portSettings(ExtSerialSettings::eightNoneOne(9600))
{
    logger = log4cplus::Logger::getInstance(kLoggerName);
}

AEMDataHandler::~AEMDataHandler()
{
    KLOG_DEBUG(logger, "~AEMDAtahandler ");
}

void AEMDataHandler::setSerialSettings(const SerialPortSettings& settings)
{
    portSettings = settings;
}

void AEMDataHandler::onDataReceived(QByteArray& data, CJob& job, bool& ready)
{
    KLOG_DEBUG(logger, "onDataReceived, length:%d", data.size());
    job.jobName = jobName.toStdString();
    job.ecu = ecuName.toStdString();
    job.endTime = QDateTime::currentMSecsSinceEpoch();

    // Only the first tab-separated field is the reading; one that is no number reads as 0.
    const QString line = QString::fromUtf8(data);
    // "147" followed by a tab and more fields gives 147 and, divided, 14.7.
    const float reading = line.section(QLatin1Char('\t'), 0, 0).toFloat();
    const float divided = reading / 10.0f;

    const std::string name = resultName.toStdString();
    // An empty displayName falls back to resultName for the divided value only; the plain reading
    // passes it on empty.
    const QString dividedDisplay
        = (displayName.isEmpty() ? resultName : displayName) + QLatin1String(kDividedDisplaySuffix);
    job.addResult(ExtSourceResults::real(name, displayName.toStdString(), double(reading)));
    job.addResult(ExtSourceResults::real(name + kDividedSuffix, dividedDisplay.toStdString(),
                                         double(divided)));
    // Hex keeps the whole line, including fields and bytes the number parsing ignored: "12"
    // becomes "3132".
    job.addResult(ExtSourceResults::text(kRawName, kRawName, QString::fromLatin1(data.toHex())));
    ready = true;
}
