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
    void build (const std::vector<float>& newPoints, Fn&& valueOf)
    {
        points = newPoints;
        values.clear();
        values.reserve (points.size());
        for (const float x : points)
            values.push_back (valueOf (x));

        const double spacing = points.size() > 1 ? ((double) points.back() - (double) points.front()) / (double) (points.size() - 1) : 1.0;
        perSpacing = 1.0 / spacing;
    }

    void clear() noexcept
    {
        points.clear();
        values.clear();
    }

    const Value* find (float x) const noexcept
    {
        if (points.empty() || ! (x >= points.front() && x <= points.back()))
            return nullptr;

        // The nearest point's index, give or take one (rounding): x is at or above the first point.
        const auto index = (std::size_t) (((double) x - (double) points.front()) * perSpacing + 0.5);

        for (std::size_t k = index > 0 ? index - 1 : 0; k <= index + 1 && k < points.size(); ++k)
            if (points[k] == x)
                return &values[k];

        return nullptr;
    }

private:
    std::vector<float> points;
    std::vector<Value> values;
    double perSpacing = 1.0;
};

} // namespace dyn
