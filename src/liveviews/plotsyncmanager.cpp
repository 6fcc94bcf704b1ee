/*
 * Keeps a set of plots on one time range and one cursor by passing a member's change straight to
 * the others through their own setters. Both broadcasts share one re-entrancy flag, so a member
 * that reports back while it is being updated is ignored. A plot has to join before its broadcasts
 * have any effect.
 */
#include "liveviews/plotsyncmanager.h"

#include "liveviews/plotsyncclient.h"

PlotSyncManager* PlotSyncManager::instance()
{
    static PlotSyncManager s_manager;
    return &s_manager;
}

PlotSyncManager::PlotSyncManager(QObject* parent)
    : QObject(parent)
{
}

void PlotSyncManager::join(PlotSyncClient* client)
{
    if (!client || m_members.contains(client))
        return;
    // The newcomer takes over the group's range. It is inserted only afterwards, so a broadcast it
    // starts from setViewRange fails the membership test.
    if (!m_members.isEmpty()) {
        double from = 0.0;
        double to = 0.0;
        (*m_members.cbegin())->viewRange(from, to);
        client->setViewRange(from, to);
    }
    m_members.insert(client);
    emit membershipChanged(client, true);
}

void PlotSyncManager::leave(PlotSyncClient* client)
{
    if (m_members.isEmpty() || !m_members.remove(client))
        return;
    // Only the owner may hide the cursor, so without this step the remaining plots would go on
    // showing it after the owner has left.
    if (m_cursorOwner == client) {
        m_cursorOwner = nullptr;
        for (PlotSyncClient* member : std::as_const(m_members))
            member->showSyncCursor(false, 0.0);
    }
    client->showSyncCursor(false, 0.0);
    emit membershipChanged(client, false);
}

bool PlotSyncManager::contains(PlotSyncClient* client) const
{
    return m_members.contains(client);
}

void PlotSyncManager::broadcastViewRange(PlotSyncClient* source)
{
    if (m_broadcasting || !m_members.contains(source))
        return;
    m_broadcasting = true;
    double from = 0.0;
    double to = 0.0;
    source->viewRange(from, to);
    // A member's setViewRange may leave the set; iterate a copy.
    const QSet<PlotSyncClient*> members = m_members;
    for (PlotSyncClient* member : members) {
        if (member == source || !m_members.contains(member))
            continue;
        double memberFrom = 0.0;
        double memberTo = 0.0;
        member->viewRange(memberFrom, memberTo);
        // Setting a range also turns follow off, so members already at this exact range are left
        // alone.
        if (memberFrom != from || memberTo != to)
            member->setViewRange(from, to);
    }
    m_broadcasting = false;
}

void PlotSyncManager::broadcastCursor(PlotSyncClient* source, bool visible, double time)
{
    if (m_broadcasting || !m_members.contains(source))
        return;
    if (visible) {
        m_cursorOwner = source;
    } else {
        // Only the plot that has the pointer may hide the cursor the others show.
        if (m_cursorOwner != source)
            return;
        m_cursorOwner = nullptr;
    }
    m_broadcasting = true;
    const QSet<PlotSyncClient*> members = m_members;
    for (PlotSyncClient* member : members) {
        if (member != source && m_members.contains(member))
            member->showSyncCursor(visible, time);
    }
    m_broadcasting = false;
}
