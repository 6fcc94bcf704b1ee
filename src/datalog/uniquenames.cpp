#include "datalog/uniquenames.h"

#include <QHash>

#include <set>
#include <vector>

namespace {

// Positions whose names are equal; the sum names the last one left when only one is.
struct Holders
{
    int count = 0;
    qint64 positionSum = 0;
};

} // namespace

void makeUnique(QStringList& names)
{
    const qsizetype n = names.size();
    if (n < 2)
        return;
    // A name is its stem (without trailing "_") and the number of "_" after it, so that a step
    // adds 1 to a key instead of hashing a name that grows with every step.
    QHash<QString, quint32> stems;
    std::vector<quint64> keys(static_cast<size_t>(n));
    for (qsizetype i = 0; i < n; ++i) {
        const QString& name = names[i];
        qsizetype stemLength = name.size();
        while (stemLength > 0 && name[stemLength - 1] == u'_')
            --stemLength;
        const QString stemText = name.left(stemLength);
        auto found = stems.constFind(stemText);
        if (found == stems.constEnd())
            found = stems.insert(stemText, quint32(stems.size()));
        const quint32 stem = *found;
        keys[size_t(i)] = (quint64(stem) << 32) | quint64(name.size() - stemLength);
    }
    QHash<quint64, Holders> holders;
    for (qsizetype i = 0; i < n; ++i) {
        Holders& h = holders[keys[size_t(i)]];
        ++h.count;
        h.positionSum += i;
    }
    std::set<qsizetype> repeated; // from index 1 on, as every scan after the first
    for (qsizetype i = 1; i < n; ++i)
        if (holders.value(keys[size_t(i)]).count > 1)
            repeated.insert(i);

    std::vector<qsizetype> added(static_cast<size_t>(n), 0);
    const auto change = [&](qsizetype at) {
        {
            Holders& old = holders[keys[size_t(at)]];
            --old.count;
            old.positionSum -= at;
            repeated.erase(at);
            if (old.count == 1)
                repeated.erase(qsizetype(old.positionSum));
        }
        ++keys[size_t(at)];
        ++added[size_t(at)];
        Holders& now = holders[keys[size_t(at)]];
        ++now.count;
        now.positionSum += at;
        if (now.count == 2 && now.positionSum - at >= 1)
            repeated.insert(qsizetype(now.positionSum - at));
        if (now.count >= 2 && at >= 1)
            repeated.insert(at);
    };
    if (holders.value(keys[0]).count > 1)
        change(0);
    while (!repeated.empty())
        change(*repeated.begin());
    for (qsizetype i = 0; i < n; ++i)
        if (added[size_t(i)] > 0)
            names[i] += QString(added[size_t(i)], QLatin1Char('_'));
}
