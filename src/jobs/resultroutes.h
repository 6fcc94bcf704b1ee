#pragma once

#include <QtGlobal>

#include <cstring>
#include <string>
#include <vector>

// Which series each result position of a job went to, by the name it had. Runs of one job share
// their layout, so a batch resolves every name once instead of once per value. One batch at a
// time, on the thread that feeds the series.
class ResultRoutes
{
public:
    static constexpr int kSkip = -1;

    // The series of the result at position, from resolve() the first time its name is seen
    // there; kSkip for none.
    template<typename Resolve>
    int route(size_t position, const std::string& name, Resolve&& resolve)
    {
        if (position >= m_routes.size())
            m_routes.resize(position + 1);
        Route& known = m_routes[position];
        if (!known.resolved || !sameName(known.name, name)) {
            known.name = name;
            known.series = resolve();
            known.resolved = true;
        }
        return known.series;
    }

    // Forgets every route, for jobs of another layout.
    void clear() { m_routes.clear(); }

    // Names are short and almost always equal: compared a word at a time in place, with
    // overlapping loads that stay inside both texts, rather than through a call.
    static bool sameName(const std::string& a, const std::string& b)
    {
        const size_t size = a.size();
        if (size != b.size())
            return false;
        if (size >= 8 && size <= 16)
            return sameEnds<quint64>(a.data(), b.data(), size);
        if (size >= 4 && size < 8)
            return sameEnds<quint32>(a.data(), b.data(), size);
        return std::memcmp(a.data(), b.data(), size) == 0;
    }

private:
    template<typename Word> static bool sameEnds(const char* x, const char* y, size_t size)
    {
        Word a;
        Word b;
        Word c;
        Word d;
        std::memcpy(&a, x, sizeof a);
        std::memcpy(&b, y, sizeof b);
        std::memcpy(&c, x + size - sizeof c, sizeof c);
        std::memcpy(&d, y + size - sizeof d, sizeof d);
        return ((a ^ b) | (c ^ d)) == 0;
    }

    struct Route
    {
        std::string name;
        int series = kSkip;
        bool resolved = false;
    };
    std::vector<Route> m_routes;
};
