/*
 * Flattens a command name into send and listen steps and answers which packets, values, bitmasks
 * and tables belong together. StepExpansion walks the macros under fixed limits; steps() runs it,
 * and monitorPacket(), dataPackets() and through them dataCommands() build on its result. Nothing
 * is cached, so each query expands or scans again. Returned pointers lead into the definition's
 * own containers, and changing those can invalidate them.
 */
#include "adx/adxdefinition.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

// Walks one expansion. Steps alone would not bound the work: a macro that names itself adds
// no step however often it repeats, so the calls are counted too.
class StepExpansion
{
public:
    explicit StepExpansion(const AdxDefinition& definition)
        : m_definition(definition)
    {
    }

    void expand(const QString& name, int depth)
    {
        if (m_cutOff)
            return;
        // Counted before the depth rule: the calls that it stops cost time as well.
        if (++m_calls > AdxDefinition::kMaxExpansionCalls) {
            // Final for the whole walk: pending calls and loops see the flag and unwind, and
            // takeSteps() then gives an empty list, not a sequence broken off halfway.
            m_cutOff = true;
            return;
        }
        // The requested name has depth 0, so a command below eight nested macros is still added
        // and one below nine is not. The other steps stay.
        if (depth > AdxDefinition::kMaxDepth)
            return;
        if (const auto command = m_definition.commands.constFind(name);
            command != m_definition.commands.cend()) {
            AdxStep step;
            step.kind = AdxStep::Kind::Send;
            step.command = *command;
            append(step);
        } else if (const auto packet = m_definition.listenPackets.constFind(name);
                   packet != m_definition.listenPackets.cend()) {
            AdxStep step;
            step.kind = AdxStep::Kind::Listen;
            step.listen = *packet;
            append(step);
        } else if (const auto macro = m_definition.macros.constFind(name);
                   macro != m_definition.macros.cend()) {
            for (const AdxMacroNode& node : *macro) {
                // Repeats multiply: a command repeated 10 times in a macro that is repeated 20
                // times gives 200 steps.
                for (int i = 0; i < node.repeatCount && !m_cutOff; ++i)
                    expand(node.commandId, depth + 1);
            }
        }
    }

    bool cutOff() const { return m_cutOff; }
    QList<AdxStep> takeSteps() { return m_cutOff ? QList<AdxStep>() : std::move(m_steps); }

private:
    void append(const AdxStep& step)
    {
        if (m_steps.size() >= AdxDefinition::kMaxSteps)
            m_cutOff = true;
        else
            m_steps.append(step);
    }

    const AdxDefinition& m_definition;
    QList<AdxStep> m_steps;
    int m_calls = 0;
    bool m_cutOff = false;
};

template<typename Item> QList<const Item*> childrenOf(const QList<Item>& items, quint32 idHash)
{
    QList<const Item*> out;
    for (const Item& item : items) {
        if (item.parentCmdIdHash == idHash || item.parentCmdIdHash == 0)
            out.append(&item);
    }
    return out;
}

template<typename Item> bool anyChildOf(const QList<Item>& items, quint32 idHash)
{
    // Unlike childrenOf(), a parent of 0 does not match every packet here; otherwise one
    // unparented item would make each packet count as a data packet.
    return std::any_of(items.cbegin(), items.cend(),
                       [idHash](const Item& item) { return item.parentCmdIdHash == idHash; });
}

} // namespace

bool AdxListenPacket::hasLengthByte() const
{
    // A 5-byte header with a 13-byte body needs 0x12 (18) as its second byte. One byte holds at
    // most 255, so a longer packet never matches.
    return header.size() >= 2 && quint8(header.at(1)) == header.size() + bodyLength;
}

QString AdxValue::unitLabel() const
{
    // For "Speed (air) (km/h)" this gives "km/h". A missing or reversed pair falls through to the
    // whole text.
    const qsizetype open = units.lastIndexOf(u'(');
    const qsizetype close = units.lastIndexOf(u')');
    if (open >= 0 && open < close)
        return units.mid(open + 1, close - open - 1).trimmed();
    return units.trimmed();
}

double AdxLookupTable::map(double x) const
{
    for (const AdxLookupEntry& entry : entries) {
        // The tolerance absorbs rounding in a computed x. Among entries with equal inputs the
        // first wins, and NaN matches none.
        if (std::abs(entry.input - x) < 1e-9)
            return entry.output;
    }
    return 0;
}

QList<AdxStep> AdxDefinition::steps(const QString& name, bool* cutOff) const
{
    StepExpansion expansion(*this);
    expansion.expand(name, 0);
    if (cutOff)
        *cutOff = expansion.cutOff();
    return expansion.takeSteps();
}

const AdxListenPacket* AdxDefinition::monitorPacket() const
{
    const QList<AdxStep> sequence = steps(monitorCommand);
    for (auto step = sequence.crbegin(); step != sequence.crend(); ++step) {
        if (step->kind != AdxStep::Kind::Listen)
            continue;
        // The sequence is a local copy, so a pointer into it would dangle; the id leads back to
        // the stored packet.
        const auto packet = listenPackets.constFind(step->listen.id);
        return packet == listenPackets.cend() ? nullptr : &*packet;
    }
    return nullptr;
}

QList<AdxListenPacket> AdxDefinition::dataPackets(const QString& name) const
{
    QList<AdxListenPacket> out;
    QSet<quint32> seen; // the answer depends on the hash alone, so each is asked once
    for (const AdxStep& step : steps(name)) {
        if (step.kind != AdxStep::Kind::Listen || seen.contains(step.listen.idHash))
            continue;
        seen.insert(step.listen.idHash);
        if (anyChildOf(values, step.listen.idHash) || anyChildOf(bitmasks, step.listen.idHash))
            out.append(step.listen);
    }
    return out;
}

QList<AdxDataCommand> AdxDefinition::dataCommands() const
{
    QList<AdxDataCommand> out;
    if (monitorPacket())
        out.append(AdxDataCommand{ monitorCommand, commandTitle(monitorCommand), true });
    for (const QString& id : macroOrder) {
        // The monitor command is handled above, and connect and disconnect are not offered even
        // when they read data.
        if (id == monitorCommand || id == connectCommand || id == disconnectCommand)
            continue;
        if (!dataPackets(id).isEmpty())
            out.append(AdxDataCommand{ id, commandTitle(id), false });
    }
    return out;
}

QString AdxDefinition::commandTitle(const QString& id) const
{
    const QString title = macroTitles.value(id);
    return title.isEmpty() ? id : title;
}

QList<const AdxValue*> AdxDefinition::valuesFor(quint32 idHash) const
{
    return childrenOf(values, idHash);
}

QList<const AdxBitmask*> AdxDefinition::bitmasksFor(quint32 idHash) const
{
    return childrenOf(bitmasks, idHash);
}

const AdxValue* AdxDefinition::valueByIdHash(quint32 idHash) const
{
    // When two values share a hash, the first in definition order wins.
    for (const AdxValue& value : values) {
        if (value.idHash == idHash)
            return &value;
    }
    return nullptr;
}

const AdxLookupTable* AdxDefinition::lookupTable(quint32 idHash) const
{
    const auto table = lookupTables.constFind(idHash);
    return table == lookupTables.cend() ? nullptr : &*table;
}
