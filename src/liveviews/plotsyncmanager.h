#pragma once

#include <QObject>
#include <QSet>

#include "liveviews/plotsyncclient.h"

// The set of linked time plots; passes range and cursor changes from one member to the others.
// Members are not owned and leave from their destructors. GUI thread, no lock.
class PlotSyncManager : public QObject
{
    Q_OBJECT
public:
    static PlotSyncManager* instance();

    explicit PlotSyncManager(QObject* parent = nullptr);

    void join(PlotSyncClient* client);
    void leave(PlotSyncClient* client);
    bool contains(PlotSyncClient* client) const;

    void broadcastViewRange(PlotSyncClient* source);
    void broadcastCursor(PlotSyncClient* source, bool visible, double time);

    PlotSyncClient* cursorOwner() const { return m_cursorOwner; }

signals:
    void membershipChanged(PlotSyncClient* client, bool linked);

private:
    QSet<PlotSyncClient*> m_members;
    PlotSyncClient* m_cursorOwner = nullptr;
    // A re-entrancy guard: a broadcast started while one is passed on is dropped.
    bool m_broadcasting = false;
};
