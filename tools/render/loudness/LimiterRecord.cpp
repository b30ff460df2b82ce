#include "loudness/LimiterRecord.h"

#include "loudness/LimiterGain.h"

#include <algorithm>
#include <cmath>

namespace render
{
namespace
{
    constexpr int handOver = 4096;       // steps handed to the sink at a time
    constexpr int peaksHandOver = 16384; // peaks likewise
}

LimiterRecorder::LimiterRecorder (int channels, double sampleRate, double ceilingDb, double largestGainDb, Sink s,
                                  PeakSink p)
    : numChannels (channels), loudness (channels, sampleRate), sink (std::move (s)), peakSink (std::move (p))
{
    LimiterGain gain;
    gain.prepare (sampleRate, ceilingDb);
    latency = gain.latency();
    // A stretch that stays under the held level even at the largest gain never needs holding.
    detector.prepare (numChannels, (float) (gain.level() / std::pow (10.0, largestGainDb / 20.0)));

    peaks.resize ((size_t) TruePeakDetector::maxBlock);
    energies.resize ((size_t) TruePeakDetector::maxBlock);
    silence.assign ((size_t) TruePeakDetector::maxBlock, 0.0f);
    blockStarts.resize ((size_t) numChannels);
    pending.reserve ((size_t) handOver + 1);
    pendingPeaks.reserve ((size_t) (peaksHandOver + TruePeakDetector::maxBlock));
}

void LimiterRecorder::add (const float* const* channels, int numFrames)
{
    for (int done = 0; done < numFrames;)
    {
        const int n = std::min (TruePeakDetector::maxBlock, numFrames - done);
        for (int ch = 0; ch < numChannels; ++ch)
            blockStarts[(size_t) ch] = channels[ch] + done;
        addBlock (blockStarts.data(), n, true);
        done += n;
    }
}

void LimiterRecorder::finish()
{
    for (int ch = 0; ch < numChannels; ++ch)
        blockStarts[(size_t) ch] = silence.data();

    for (int left = latency; left > 0;)
    {
        const int n = std::min (TruePeakDetector::maxBlock, left);
        addBlock (blockStarts.data(), n, false);
        left -= n;
    }

    if (calls % framesPerStep != 0)
        pending.push_back (current);
    current = {};
    flushSteps();
    flushPeaks();
}

void LimiterRecorder::addBlock (const float* const* channels, int numFrames, bool real)
{
    detector.process (channels, numChannels, numFrames, peaks.data());
    pendingPeaks.insert (pendingPeaks.end(), peaks.begin(), peaks.begin() + numFrames);

    if (real)
    {
        loudness.filterFrames (channels, numFrames, energies.data());
        loudness.addEnergies (energies.data(), numFrames);
        frames += numFrames;
    }
    else
    {
        std::fill (energies.begin(), energies.begin() + numFrames, 0.0f);
    }

    // Peaks and energies both start at frame 0, so a step holds the same frames of each.
    for (int i = 0; i < numFrames; ++i)
    {
        current.peak = std::max (current.peak, peaks[(size_t) i]);
        current.energy += energies[(size_t) i];
        if (++calls % framesPerStep == 0)
        {
            pending.push_back (current);
            current = {};
        }
    }

    if ((int) pending.size() >= handOver)
        flushSteps();
    if ((int) pendingPeaks.size() >= peaksHandOver)
        flushPeaks();
}

void LimiterRecorder::flushPeaks()
{
    if (! pendingPeaks.empty())
        peakSink (pendingPeaks.data(), (int) pendingPeaks.size());
    pendingPeaks.clear();
}

void LimiterRecorder::flushSteps()
{
    if (! pending.empty())
        sink (pending.data(), (int) pending.size());
    pending.clear();
}

double predictLimitedLufs (const LimiterRecordSource& source, std::int64_t frames, double sampleRate,
                           double ceilingDb, double gainDb)
{
    constexpr int step = LimiterRecorder::framesPerStep;
    LimiterGain gain;
    gain.prepare (sampleRate, ceilingDb, step);
    const int latency = gain.latency();

    KWeightedLoudness meter (1, sampleRate);
    const auto linear = (float) std::pow (10.0, gainDb / 20.0);
    const double power = (double) linear * (double) linear;

    // The energies of the last latency + 1 steps: step k's gain acts on step k - latency.
    std::vector<float> delayed ((size_t) latency + 1, 0.0f);
    std::vector<LimiterRecordStep> steps ((size_t) handOver);

    const std::int64_t energySteps = (frames + step - 1) / step;
    const std::int64_t wholeSteps = frames / step;
    std::int64_t k = 0;
    int newest = 0;
    int available = 0, next = 0;

    while (k - latency < energySteps)
    {
        if (next == available)
        {
            available = source (steps.data(), (int) steps.size());
            next = 0;
            if (available <= 0)
            {
                // The record ended early (it holds the latency after the end): silence.
                available = 1;
                steps[0] = {};
            }
        }

        const auto& s = steps[(size_t) next++];
        const float g = gain.next (linear * s.peak);
        delayed[(size_t) newest] = s.energy;
        if (++newest == latency + 1)
            newest = 0;

        const std::int64_t m = k - latency;
        if (m >= 0)
        {
            // The slot just past the newest is the oldest: step m's.
            const float e = delayed[(size_t) newest];
            const int count = m < wholeSteps ? step : (int) (frames - m * step);
            meter.addSpread ((double) g * g * power * e, count);
        }
        ++k;
    }

    return meter.integratedLufs();
}

} // namespace render
