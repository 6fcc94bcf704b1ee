/*
 * Turns the bytes of a reply into readings, first numbers from values, then on/off flags from
 * bitmasks. decodeWith() checks the header, takes the data behind it and builds one Evaluator for
 * the reply. For a value the evaluator reads the raw number, runs the equation, applies the lookup
 * table and truncates if asked. An equation naming another value comes back through resolve() into
 * value(), so linked values share one cache and one depth count. A value that fails loses its
 * reading while the loop goes on.
 */
#include "adx/adxdecoder.h"

#include <algorithm>
#include <cmath>
#include <optional>

struct AdxDecoder::Evaluator::Equation
{
    const AdxValue& value;
    double raw = 0;
    QString linkError; // the first link that failed; it explains the equation's failure best
};

// The size stays a power of two, which the mask in slot() depends on; 20 expected keys give 64
// slots.
AdxDecoder::Evaluator::Cache::Cache(qsizetype expectedKeys)
{
    qsizetype capacity = 16;
    while (capacity < 2 * expectedKeys)
        capacity *= 2;
    m_slots.resize(capacity);
}

// Finds the key's slot or claims a free one as Unknown. The growth check comes before the search,
// so even a lookup of a known key can move the table: with 8 keys in 16 slots, 2 * 9 > 16. A
// returned reference holds only until the next call.
AdxDecoder::Evaluator::Cache::Slot& AdxDecoder::Evaluator::Cache::slot(quint32 key)
{
    // Half full at most, so a probe always ends at the key or at a free slot.
    if (2 * (m_used + 1) > m_slots.size())
        grow();
    const qsizetype mask = m_slots.size() - 1;
    for (qsizetype i = qsizetype((key * 0x9E3779B1u) >> 7) & mask;; i = (i + 1) & mask) {
        Slot& s = m_slots[i];
        if (s.state == State::Free) {
            ++m_used;
            s.key = key;
            s.state = State::Unknown;
            return s;
        }
        if (s.key == key)
            return s;
    }
}

void AdxDecoder::Evaluator::Cache::grow()
{
    // A key's position depends on the table size, so the keys are placed anew in an emptied table
    // and slot() counts m_used up again.
    const QVarLengthArray<Slot, 128> old = m_slots;
    m_slots.clear();
    m_slots.resize(old.size() * 2);
    m_used = 0;
    for (const Slot& s : old) {
        if (s.state != State::Free)
            slot(s.key) = s;
    }
}

AdxDecoder::Evaluator::Evaluator(const AdxDefinition& definition, QByteArrayView data)
    : m_definition(definition)
    , m_data(data)
    , m_cache(definition.values.size())
{
}

AdxDecoder::Evaluator::Evaluator(const AdxDecodePlan& plan, QByteArrayView data)
    : m_definition(plan.definition())
    , m_plan(&plan)
    , m_data(data)
    , m_cache(plan.definition().values.size())
{
}

// Successful results are kept by idHash, so further links to a value reuse its number. An
// equation's value is UnderWay while it runs: if A links to B and B to A, the second visit to A
// reports the loop. out is written only on success.
bool AdxDecoder::Evaluator::value(const AdxValue& value, double* out, QString* error)
{
    using State = Cache::State;
    if (const Cache::Slot& known = m_cache.slot(value.idHash); known.state == State::Done) {
        *out = known.value;
        return true;
    } else if (known.state == State::UnderWay) {
        *error = QStringLiteral("link loop at %1").arg(value.id);
        return false;
    }
    if (m_depth > kMaxNesting) {
        *error = QStringLiteral("%1: nesting too deep").arg(value.id);
        return false;
    }
    // Only linked values missing from the cache count. As failures are not cached, a failing value
    // is computed again at each link, and this limit bounds the repetition.
    if (m_depth > 0 && ++m_linkedComputations > kMaxLinkedComputations) {
        *error = QStringLiteral("%1: too many linked computations").arg(value.id);
        return false;
    }
    double result = 0;
    if (!rawNumber(value, &result, error))
        return false;

    if (!value.equation.isEmpty()) {
        m_cache.slot(value.idHash).state = State::UnderWay;
        const AdxDecodePlan::Value* prepared = m_plan ? m_plan->prepared(value) : nullptr;
        std::optional<AdxEquation> unprepared;
        const AdxEquation& formula
            = prepared ? prepared->equation : unprepared.emplace(value.equation);
        Equation equation{ value, result, {} };
        const Resolver resolver = [this, &equation](QStringView name, double* linked) {
            return resolve(equation, name, linked);
        };
        QString equationError;
        bool failed = false;
        result = formula.evaluate(&resolver, &m_depth, kMaxNesting, &equationError, &failed);
        if (failed) {
            // Left UnderWay, the next request for this value would be reported as a link loop.
            m_cache.slot(value.idHash).state = State::Unknown; // a failure is not kept
            *error = !equation.linkError.isEmpty()
                ? equation.linkError
                : QStringLiteral("%1: %2 (%3)").arg(value.id, equationError, value.equation);
            return false;
        }
    }
    // The table maps the equation's result, not the raw number; if no table is found, the result
    // stays as it is.
    if (value.lookupIdHash != 0) {
        if (const AdxLookupTable* table = m_definition.lookupTable(value.lookupIdHash))
            result = table->map(result);
    }
    if (value.integerOutput)
        result = std::trunc(result);
    // Fetched anew because links resolved in between may have grown the cache and moved its slots.
    Cache::Slot& done = m_cache.slot(value.idHash);
    done.state = State::Done;
    done.value = result;
    *out = result;
    return true;
}

bool AdxDecoder::Evaluator::rawNumber(const AdxValue& value, double* raw, QString* error) const
{
    if (value.sizeInBits > kMaxValueBits) {
        *error = QStringLiteral("%1: more than 64 bits").arg(value.id);
        return false;
    }
    // Whole bytes, at least one: 0 to 15 bits read one byte, 16 bits read two.
    const int count = std::max(1, value.sizeInBits / 8);
    if (value.packetOffset < 0 || qint64(value.packetOffset) + count > m_data.size()) {
        *error = QStringLiteral("%1: offset 0x%2 outside the packet")
                     .arg(value.id, QString::number(value.packetOffset, 16));
        return false;
    }
    quint64 word = 0;
    for (int i = 0; i < count; ++i) {
        const quint64 byte = quint8(m_data[value.packetOffset + i]);
        // The bytes 12 34 (hex) give 0x3412 with lsbFirst and 0x1234 without.
        word |= byte << (8 * (value.lsbFirst ? i : count - 1 - i));
    }
    const int bits = 8 * count;
    // Two's complement below eight bytes: a single 0xFE gives 254 - 256 = -2.
    if (value.isSigned && count < 8 && ((word >> (bits - 1)) & 1))
        *raw = double(qint64(word) - (qint64(1) << bits));
    else
        *raw = double(word);
    return true;
}

// X is the value's own raw number and wins over a link of that name. Other names take the first
// matching link, computed by value() one level deeper. A name without a link leaves linkError
// alone, so the message can come from the equation itself.
bool AdxDecoder::Evaluator::resolve(Equation& equation, QStringView name, double* out)
{
    if (name == u"X") {
        *out = equation.raw;
        return true;
    }
    const AdxVarLink* link = nullptr;
    for (const AdxVarLink& candidate : equation.value.links) {
        if (candidate.varId == name) {
            link = &candidate;
            break;
        }
    }
    if (!link)
        return false;
    const AdxValue* linked = m_definition.valueByIdHash(link->linkIdHash);
    QString linkedError;
    bool known = false;
    if (!linked) {
        linkedError = QStringLiteral("%1: link %2 not found").arg(equation.value.id, name);
    } else {
        ++m_depth;
        known = value(*linked, out, &linkedError);
        --m_depth;
    }
    if (!known && equation.linkError.isEmpty())
        equation.linkError = linkedError;
    return known;
}

QList<AdxReading> AdxDecoder::decode(const AdxDefinition& definition, const AdxListenPacket& packet,
                                     const QByteArray& reply, QStringList* errors,
                                     bool includeUnparented)
{
    return decodeWith(definition, nullptr, packet, reply, errors, includeUnparented);
}

QList<AdxReading> AdxDecoder::decode(const AdxDecodePlan& plan, const AdxListenPacket& packet,
                                     const QByteArray& reply, QStringList* errors,
                                     bool includeUnparented)
{
    return decodeWith(plan.definition(), &plan, packet, reply, errors, includeUnparented);
}

QList<AdxReading> AdxDecoder::decodeWith(const AdxDefinition& definition, const AdxDecodePlan* plan,
                                         const AdxListenPacket& packet, const QByteArray& reply,
                                         QStringList* errors, bool includeUnparented)
{
    if (!reply.startsWith(packet.header)) {
        if (errors)
            errors->append(QStringLiteral("reply does not start with the header %1")
                               .arg(QString::fromLatin1(packet.header.toHex().toUpper())));
        return {};
    }
    // A negative offsetInBody reaches back into the header, but not before the reply: a 3-byte
    // header with offset -1 starts at byte 2. A start past the end gives an empty view, so the
    // later offset checks fail.
    const qint64 start = std::max<qint64>(0, packet.header.size() + qint64(packet.offsetInBody));
    const QByteArrayView data
        = start < reply.size() ? QByteArrayView(reply).sliced(start) : QByteArrayView();
    // Parent hash 0 means no parent. Skipping such a value drops only its reading; links can still
    // reach it.
    const auto skipped
        = [includeUnparented](quint32 parent) { return parent == 0 && !includeUnparented; };

    Evaluator evaluator = plan ? Evaluator(*plan, data) : Evaluator(definition, data);
    QList<AdxReading> readings;
    readings.reserve(definition.values.size() + definition.bitmasks.size());
    for (const AdxValue* value : definition.valuesFor(packet.idHash)) {
        if (skipped(value->parentCmdIdHash))
            continue;
        double result = 0;
        QString error;
        if (!evaluator.value(*value, &result, &error)) {
            if (errors)
                errors->append(error);
            continue;
        }
        const int decimals = value->integerOutput ? 0 : value->digCount;
        if (const AdxDecodePlan::Value* prepared = plan ? plan->prepared(*value) : nullptr) {
            readings.append(
                AdxReading{ value->id, prepared->label, prepared->unit, result, decimals, false });
        } else {
            readings.append(AdxReading{ value->id,
                                        value->title.isEmpty() ? value->id : value->title,
                                        value->unitLabel(), result, decimals, false });
        }
    }
    for (const AdxBitmask* bitmask : definition.bitmasksFor(packet.idHash)) {
        if (skipped(bitmask->parentCmdIdHash))
            continue;
        if (bitmask->packetOffset < 0 || bitmask->packetOffset >= data.size()) {
            if (errors)
                errors->append(QStringLiteral("%1: offset outside the packet").arg(bitmask->id));
            continue;
        }
        // With operand 0x0C and result 0x08, the byte 0x1B gives 0x08 and counts as set.
        const bool set
            = (quint8(data[bitmask->packetOffset]) & bitmask->operand) == bitmask->result;
        readings.append(AdxReading{ bitmask->id,
                                    bitmask->title.isEmpty() ? bitmask->id : bitmask->title,
                                    QString(), set ? 1.0 : 0.0, 0, true });
    }
    return readings;
}

double AdxDecoder::evaluateEquation(const QString& text, const Resolver& resolver, QString* error)
{
    int depth = 0;
    bool failed = false;
    return AdxEquation(text).evaluate(&resolver, &depth, kMaxNesting, error, &failed);
}

// The packet includes its checksum byte, so the XOR of all bytes must be 0: 12 34 26 (hex) passes.
// An empty packet would also sum to 0 and is refused first.
bool AdxDecoder::xorChecksumOk(const QByteArray& packet)
{
    if (packet.isEmpty())
        return false;
    char sum = 0;
    for (const char byte : packet)
        sum ^= byte;
    return sum == 0;
}
