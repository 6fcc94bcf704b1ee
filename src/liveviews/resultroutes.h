#pragma once

#include <string>
#include <vector>

// Which series each result position of a job went to, by the name it had. Recorded runs of one
// job share their layout, so a chunk resolves every name once instead of once per value. One
// batch at a time, on the thread that feeds the lines.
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
        if (!known.resolved || known.name != name) {
            known.name = name;
            known.series = resolve();
            known.resolved = true;
        }
        return known.series;
    }

private:
    struct Route
    {
        std::string name;
        int series = kSkip;
        bool resolved = false;
    };
    std::vector<Route> m_routes;
};
