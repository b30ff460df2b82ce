// The limiter's gain against its plain definition: the least gain the peaks require over the
// hold window found by looking at every step in it, with no shortcut for quiet stretches.
// LimiterGain's running minimum and its quiet path must give the same gain, bit for bit,
// at every step size the renderer uses.

#include "loudness/LimiterGain.h"
#include "loudness/TruePeakDetector.h"
#include "HashNoise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

namespace
{
using kdvtest::noise;

class DirectGain
{
public:
    DirectGain (double rate, double ceilingDb, int step)
    {
        lookAhead = std::max (1, (int) std::lround (rate * render::LimiterGain::lookAheadMs / 1000.0 / step));
        const int reach = (render::TruePeakDetector::taps / 2 + step - 1) / step;
        window = lookAhead + 2 * reach;
        threshold = (float) std::pow (10.0, (ceilingDb - render::LimiterGain::marginDb) / 20.0);
        coefficient = std::exp (-1000.0 * step / (render::LimiterGain::releaseMs * rate));
        ring.assign ((size_t) lookAhead, 0.0);
    }

    float next (float peak)
    {
        required.push_back (peak > threshold ? threshold / peak : 1.0f);
        if ((int) required.size() > window)
            required.pop_front();
        const double held = *std::min_element (required.begin(), required.end());

        double rising = 1.0 - (1.0 - released) * coefficient;
        if (1.0 - rising < 1.0e-6)
            rising = 1.0;
        released = std::min (held, rising);

        // The moving average as a running sum, the one piece of arithmetic whose rounding
        // depends on how it is done: done as LimiterGain documents it.
        const double reduction = 1.0 - released;
        const double leaving = ring[(size_t) pos];
        reduced += (reduction > 0.0) - (leaving > 0.0);
        sum += reduction - leaving;
        ring[(size_t) pos] = reduction;
        pos = (pos + 1) % lookAhead;
        if (reduced == 0)
        {
            sum = 0.0;
            return 1.0f;
        }
        return (float) (1.0 - sum / lookAhead);
    }

private:
    int lookAhead = 1, window = 1, pos = 0, reduced = 0;
    float threshold = 1.0f;
    double coefficient = 0.0, released = 1.0, sum = 0.0;
    std::deque<float> required;
    std::vector<double> ring;
};

// Quiet stretches, lone peaks, dense limiting and peaks just at the threshold.
float peakAt (int i)
{
    const int phase = (i / 20000) % 4;
    const float n = std::abs (noise (0, i));
    if (phase == 0)
        return 0.1f * n;
    if (phase == 1)
        return i % 3000 == 0 ? 3.0f : 0.2f * n;
    if (phase == 2)
        return 2.0f * n;
    return (float) std::pow (10.0, -1.1 / 20.0) * (i % 2 ? 1.0f : 1.0001f);
}

TEST (LimiterGain, EqualsTheGainByItsDefinition)
{
    for (const int step : { 1, 16 })
        for (const double rate : { 44100.0, 48000.0, 96000.0 })
        {
            render::LimiterGain gain;
            gain.prepare (rate, -1.0, step);
            DirectGain direct (rate, -1.0, step);
            int reducedSteps = 0;
            std::vector<float> peaks, gains;
            std::vector<double> slopes;
            // In uneven blocks, alternately with and without the slopes, which must not
            // change the gain.
            for (int start = 0, block = 1; start < 200000; start += block, block = block * 5 % 997 + 1)
            {
                peaks.clear();
                for (int i = start; i < std::min (200000, start + block); ++i)
                    peaks.push_back (peakAt (i));
                const int n = (int) peaks.size();
                gains.assign ((size_t) n, 0.0f);
                slopes.assign ((size_t) n, 0.0);
                if (start % 2 == 0)
                    gain.process (peaks.data(), 1.0f, gains.data(), n);
                else
                    gain.process (peaks.data(), 1.0f, gains.data(), slopes.data(), n);

                for (int i = 0; i < n; ++i)
                {
                    const float expected = direct.next (peaks[(size_t) i]);
                    ASSERT_EQ (gains[(size_t) i], expected) << "step " << step << ", rate " << rate << ", at " << start + i;
                    reducedSteps += expected < 1.0f;
                }
            }
            EXPECT_GT (reducedSteps, 20000); // the table limited, not only passed through
        }
}

} // namespace
