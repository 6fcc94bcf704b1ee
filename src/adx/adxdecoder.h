#pragma once

#include "adx/adxdecodeplan.h"
#include "adx/adxdefinition.h"
#include "adx/adxequation.h"
#include "adx/adxreading.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVarLengthArray>

// Turns the bytes of one ADX reply into readings: the header check, then every value and
// bitmask of the packet. Keeps nothing between calls and only reads the definition, so it runs
// on its caller's thread (the ADX source thread).
class AdxDecoder
{
public:
    using Resolver = AdxEquation::Resolver;

    // Open parentheses and links being followed count together: a definition file must not be
    // able to overflow the stack, whichever way it nests.
    static constexpr int kMaxNesting = 256;
    // A failed value is tried again by every value that links to it, so links that fan out
    // over failing values could take exponential time; past this many linked computations per
    // reply, further links fail.
    static constexpr int kMaxLinkedComputations = 100000;
    // Wider values are refused: the raw number is one 64-bit word.
    static constexpr int kMaxValueBits = 64;

    // Computes the values of one reply. Lives for one decode: the cache is valid only for the
    // data it was built over.
    class Evaluator
    {
    public:
        // Over a definition, every equation is read when its value is computed; over a plan,
        // the plan's tokens serve.
        Evaluator(const AdxDefinition& definition, QByteArrayView data);
        Evaluator(const AdxDecodePlan& plan, QByteArrayView data);

        // Raw bytes, equation (over X and links), lookup table, integer output. A result is
        // cached per idHash; a failure is not.
        bool value(const AdxValue& value, double* out, QString* error);

    private:
        struct Equation;

        // The results of one reply by idHash: open addressing in a table that stays on the
        // stack for the usual sizes, since a reply is decoded many times a second.
        class Cache
        {
        public:
            enum class State : quint8 { Free, Unknown, UnderWay, Done };
            struct Slot
            {
                quint32 key = 0;
                State state = State::Free;
                double value = 0;
            };

            Q_DECL_HIDDEN explicit Cache(qsizetype expectedKeys);
            // The slot of the key, made Unknown when the key is new. Good until the next call.
            Q_DECL_HIDDEN Slot& slot(quint32 key);

        private:
            Q_DECL_HIDDEN void grow();

            QVarLengthArray<Slot, 128> m_slots;
            qsizetype m_used = 0;
        };

        // Hidden: calls between a library's exported functions go through its procedure
        // table and are never inlined, and these run for every value of every reply.
        Q_DECL_HIDDEN bool rawNumber(const AdxValue& value, double* raw, QString* error) const;
        Q_DECL_HIDDEN bool resolve(Equation& equation, QStringView name, double* out);

        const AdxDefinition& m_definition;
        const AdxDecodePlan* m_plan = nullptr;
        const QByteArrayView m_data;
        Cache m_cache;
        int m_depth = 0;
        int m_linkedComputations = 0;
    };

    // errors may be null. includeUnparented also reads the values and bitmasks without a parent
    // packet (the caller sets it for the monitor packet). Value readings come first, then bits.
    static QList<AdxReading> decode(const AdxDefinition& definition, const AdxListenPacket& packet,
                                    const QByteArray& reply, QStringList* errors,
                                    bool includeUnparented);
    // The same over a prepared definition: what a caller that decodes reply after reply uses.
    static QList<AdxReading> decode(const AdxDecodePlan& plan, const AdxListenPacket& packet,
                                    const QByteArray& reply, QStringList* errors,
                                    bool includeUnparented);

    // The equation's value, or NaN with the first error written when error is given. resolver
    // may be empty.
    static double evaluateEquation(const QString& text, const Resolver& resolver,
                                   QString* error = nullptr);

    // True when the bytes are not empty and XOR to 0 (the last byte is the XOR of the others).
    static bool xorChecksumOk(const QByteArray& packet);

private:
    static QList<AdxReading> decodeWith(const AdxDefinition& definition, const AdxDecodePlan* plan,
                                        const AdxListenPacket& packet, const QByteArray& reply,
                                        QStringList* errors, bool includeUnparented);
};
