#include "jobs/cjob.h"
#include "jobs/jobmetatypes.h"
#include "jobs/jobqueue.h"
#include "jobs/jobresultring.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTextStream>

#include <log4cplus/initializer.h>

// Until the main window lands, the program shows the job plumbing at work on the console.
int main(int argc, char** argv)
{
    log4cplus::Initializer logInit;
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Kovr0"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KOVR0_VERSION));
    registerJobMetaTypes();

    QTextStream out(stdout);
    out << "Kovr0 " << KOVR0_VERSION << ": console demo of the job queue and result ring\n";

    JobQueue* queue = JobQueue::instance();
    JobResultRing* ring = JobResultRing::instance();
    JobResultRing::Cursor* reader = ring->registerReader();

    for (const char* name : { "STATUS_MOTORDREHZAHL", "STATUS_KUEHLMITTELTEMPERATUR", "IDENT" }) {
        CJob job("D_MOTOR", name);
        queue->addJob(job);
    }

    for (int round = 0; round < 6; ++round) {
        const CJob job = queue->jobForKey(queue->getNextJob());
        auto finished = JobPtr::create(job);
        CJobResult r;
        r.name = "RUN";
        r.format = CJobResult::FormatLong;
        r.formatName = "long";
        r.longValue = round;
        r.text = QString::number(round);
        finished->addResult(r);
        finished->endTime = QDateTime::currentMSecsSinceEpoch();
        ring->publish(finished, 0);
    }

    JobPtr job;
    int tag = 0;
    while (ring->tryRead(reader, job, tag))
        out << "  ring: " << job->key() << '.' << QString::fromStdString(job->ecu) << " run "
            << job->resultAt(0).text << " tag " << tag << '\n';
    out << "published " << ring->writeCounter() << " jobs, " << queue->count() << " queued\n";
    JobQueue::destroy();
    return 0;
}
