/*
 * Blocks a producer until its chunk is acknowledged or a stop is requested; both flags change
 * under the mutex, so no wake-up can fall between the waiter's test and its wait.
 */
#include "jobdb/chunkhandshake.h"

#include <QMutexLocker>

void ChunkHandshake::beginExecute()
{
    QMutexLocker lock(&m_mutex);
    m_consumed = false;
}

void ChunkHandshake::waitForChunkConsumed()
{
    QMutexLocker lock(&m_mutex);
    while (!m_consumed && !m_stop.load())
        m_condition.wait(&m_mutex);
    m_consumed = false;
}

void ChunkHandshake::chunkConsumed()
{
    QMutexLocker lock(&m_mutex);
    m_consumed = true;
    m_condition.wakeOne();
}

void ChunkHandshake::requestStop()
{
    QMutexLocker lock(&m_mutex);
    m_stop.store(true);
    m_consumed = true;
    m_condition.wakeOne();
}
