#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace dyn
{

// A function's values at given points (a parameter's steps, held in order and evenly spaced),
// computed in advance and found again by the exact point: a hit returns the very bits the
// function gives for that input, and anything else (between the points, beyond them, NaN)
// finds nothing, so the caller computes it as it would without the table.
template <typename Value>
class GridTable
{
public:
    // Allocates. `points` in rising order and evenly spaced (to float rounding).
    template <typename Fn>
    void build (const std::vector<float>& points, Fn&& valueOf)
    {
        entries.clear();
        entries.reserve (points.size());
        for (const float x : points)
            entries.push_back ({ x, valueOf (x) });

        first = points.empty() ? 0.0f : points.front();
        last = points.empty() ? -1.0f : points.back(); // below first: an empty table finds nothing
        const double spacing = points.size() > 1 ? ((double) points.back() - (double) points.front()) / (double) (points.size() - 1) : 1.0;
        perSpacing = 1.0 / spacing;
    }

    void clear() noexcept
    {
        entries.clear();
        first = 0.0f;
        last = -1.0f;
    }

    const Value* find (float x) const noexcept
    {
        if (! (x >= first && x <= last))
            return nullptr;

        // The nearest point's index, give or take one (rounding): x is at or above the first
        // point. That index is tried first, as it nearly always holds the point; its point and
        // value share the entry, so a hit reads one place in memory.
        const auto index = (std::size_t) (((double) x - (double) first) * perSpacing + 0.5);
        const std::size_t size = entries.size();

        if (index < size && entries[index].point == x)
            return &entries[index].value;
        if (index > 0 && index - 1 < size && entries[index - 1].point == x)
            return &entries[index - 1].value;
        if (index + 1 < size && entries[index + 1].point == x)
            return &entries[index + 1].value;

        return nullptr;
    }

private:
    struct Entry
    {
        float point;
        Value value;
    };

    std::vector<Entry> entries;
    float first = 0.0f, last = -1.0f; // the first and last points, kept beside the table
    double perSpacing = 1.0;
};

} // namespace dyn
