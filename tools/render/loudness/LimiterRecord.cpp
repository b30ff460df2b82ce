#include "loudness/LimiterRecord.h"

#include "loudness/KWeighting.h"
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
    : numChannels (channels), loudness (channels, sampleRate),
      sink (std::move (s)), peakSink (std::move (p))
{
    LimiterGain gain;
    gain.prepare (sampleRate, ceilingDb);
    latency = gain.latency();
    // A stretch that stays under the held level even at the largest gain never needs holding.
    const auto passOver = (float) (gain.level() / std::pow (10.0, largestGainDb / 20.0));
    ownChannels = (numChannels + 1) / 2;
    detector.prepare (ownChannels, passOver);
    if (numChannels > ownChannels)
        helper = std::make_unique<DetectorHelper> (numChannels - ownChannels, passOver, piece);

    peaks.resize ((size_t) piece);
    shelved.assign ((size_t) numChannels, std::vector<double> ((size_t) TruePeakDetector::maxBlock));
    silence.assign ((size_t) piece, 0.0f);
    blockStarts.resize ((size_t) numChannels);
    pieceStarts.resize ((size_t) numChannels);
    pending.reserve ((size_t) handOver + 1);
    pendingPeaks.reserve ((size_t) (peaksHandOver + TruePeakDetector::maxBlock));
}

void LimiterRecorder::add (const float* const* channels, int numFrames)
{
    for (int done = 0; done < numFrames;)
    {
        const int n = std::min (piece, numFrames - done);
        for (int ch = 0; ch < numChannels; ++ch)
            pieceStarts[(size_t) ch] = channels[ch] + done;
        addPiece (pieceStarts.data(), n, true);
        done += n;
    }
}

void LimiterRecorder::finish()
{
    std::fill (pieceStarts.begin(), pieceStarts.end(), silence.data());
    for (int left = latency; left > 0;)
    {
        const int n = std::min (piece, left);
        addPiece (pieceStarts.data(), n, false);
        left -= n;
    }

    if (calls % framesPerStep != 0)
        endStep();
    flushSteps();
    flushPeaks();
}

// A piece's peaks first, in blocks from its start as before (the helper's channels beside
// this thread's), then its blocks' energies and steps.
void LimiterRecorder::addPiece (const float* const* channels, int numFrames, bool real)
{
    if (helper != nullptr)
        helper->start (channels + ownChannels, numFrames);

    for (int done = 0; done < numFrames;)
    {
        const int n = std::min (TruePeakDetector::maxBlock, numFrames - done);
        for (int ch = 0; ch < ownChannels; ++ch)
            blockStarts[(size_t) ch] = channels[ch] + done;
        detector.process (blockStarts.data(), ownChannels, n, peaks.data() + done);
        done += n;
    }

    if (helper != nullptr)
    {
        const float* others = helper->wait();
        for (int i = 0; i < numFrames; ++i)
            peaks[(size_t) i] = std::max (peaks[(size_t) i], others[i]);
    }

    for (int done = 0; done < numFrames;)
    {
        const int n = std::min (TruePeakDetector::maxBlock, numFrames - done);
        for (int ch = 0; ch < numChannels; ++ch)
            blockStarts[(size_t) ch] = channels[ch] + done;
        addBlock (blockStarts.data(), n, real, peaks.data() + done);
        done += n;
    }
}

void LimiterRecorder::addBlock (const float* const* channels, int numFrames, bool real, const float* blockPeaks)
{
    pendingPeaks.insert (pendingPeaks.end(), blockPeaks, blockPeaks + numFrames);

    if (real)
    {
        double* to[2] { shelved[0].data(), numChannels > 1 ? shelved[1].data() : nullptr };
        loudness.add (channels, numFrames, to);
        frames += numFrames;
    }

    // Peaks are counted per frame fed, the shelved audio per frame of audio; both start at
    // frame 0, so a step holds the same frames of each. The silence after the end adds none.
    for (int i = 0; i < numFrames;)
    {
        const int run = std::min (numFrames - i, framesPerStep - (int) (calls % framesPerStep));
        float peak = current.peak;
        for (int j = i; j < i + run; ++j)
            peak = std::max (peak, blockPeaks[j]);
        current.peak = peak;

        if (real)
            for (int ch = 0; ch < numChannels; ++ch)
            {
                const double* u = shelved[(size_t) ch].data();
                double sum = sums[ch], sumOfSquares = squares[ch];
                for (int j = i; j < i + run; ++j)
                {
                    sum += u[j];
                    sumOfSquares += u[j] * u[j];
                }
                sums[ch] = sum;
                squares[ch] = sumOfSquares;
            }

        i += run;
        calls += run;
        if (calls % framesPerStep == 0)
            endStep();
    }

    if ((int) pending.size() >= handOver)
        flushSteps();
    if ((int) pendingPeaks.size() >= peaksHandOver)
        flushPeaks();
}

void LimiterRecorder::endStep()
{
    for (int ch = 0; ch < numChannels; ++ch)
    {
        current.sum[ch] = (float) sums[ch];
        current.sumOfSquares[ch] = (float) squares[ch];
        sums[ch] = squares[ch] = 0.0;
    }
    pending.push_back (current);
    current = {};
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

namespace
{
    /** What K-weighting's high-pass leaves out: with numerator 1, -2, 1 it is exactly the
        input less a low-pass of it, l = (b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2) u,
        with b1 = a1 + 2 and b2 = a2 - 1 (unity at DC). Run here a step of `step` frames at a
        time on an input held through the step, as a linear map of its two states (direct
        form II: w[n] = u[n] - a1 w[n-1] - a2 w[n-2], l[n] = b1 w[n-1] + b2 w[n-2]): exact
        for such an input, and close for any whose step-to-step means it follows, since it
        passes nothing fast. */
    class SteppedLowPass
    {
    public:
        SteppedLowPass (const KWeighting& w, int step)
        {
            const double a1 = w.highPassA1, a2 = w.highPassA2, b1 = a1 + 2.0, b2 = a2 - 1.0;
            // M^n as (m00 m01; m10 m11), with M = (-a1 -a2; 1 0); the input enters by (1, 0).
            double m00 = 1.0, m01 = 0.0, m10 = 0.0, m11 = 1.0;
            double in0 = 0.0, in1 = 0.0; // (M^0 + ... + M^(n-1)) (1, 0)
            for (int n = 0; n < step; ++n)
            {
                // l[n] = (b1, b2) . x_n, with x_n = M^n x_0 + (in0, in1) u.
                outOfState0 += b1 * m00 + b2 * m10;
                outOfState1 += b1 * m01 + b2 * m11;
                outOfInput += b1 * in0 + b2 * in1;

                in0 += m00;
                in1 += m10;
                const double n00 = -a1 * m00 - a2 * m10, n01 = -a1 * m01 - a2 * m11;
                m10 = m00; m11 = m01;
                m00 = n00; m01 = n01;
            }
            after00 = m00; after01 = m01; after10 = m10; after11 = m11;
            afterIn0 = in0; afterIn1 = in1;
        }

        /** The summed output over the next step of what came before it (the state's part),
            then moves on by a step with `input` held through it. */
        double step (double input) noexcept
        {
            const double total = outOfState0 * s0 + outOfState1 * s1;
            const double n0 = after00 * s0 + after01 * s1 + afterIn0 * input;
            const double n1 = after10 * s0 + after11 * s1 + afterIn1 * input;
            s0 = n0;
            s1 = n1;
            return total;
        }

        /** The summed output over a step of a unit input held through it, from rest. */
        double stepOfUnitInput() const noexcept { return outOfInput; }

    private:
        double after00 = 0, after01 = 0, after10 = 0, after11 = 0, afterIn0 = 0, afterIn1 = 0;
        double outOfState0 = 0, outOfState1 = 0, outOfInput = 0;
        double s0 = 0, s1 = 0; // w[n-1], w[n-2]
    };
}

LoudnessAtGain predictLimitedLufs (const LimiterRecordSource& source, std::int64_t frames, int numChannels,
                                   double sampleRate, double ceilingDb, double gainDb)
{
    const int channels = std::clamp (numChannels, 1, 2);
    constexpr int step = LimiterRecorder::framesPerStep;
    LimiterGain gain;
    gain.prepare (sampleRate, ceilingDb, step);
    const int latency = gain.latency();

    KWeightedLoudness meter (1, sampleRate);
    const auto weighting = KWeighting::forRate (std::lround (sampleRate));
    SteppedLowPass lows[2] { { weighting, step }, { weighting, step } };
    const auto linear = (float) std::pow (10.0, gainDb / 20.0);

    // Step k's gain acts on step k - latency: the record is read into the buffer after the
    // latency's steps carried from the last read, so both are at the same index.
    std::vector<LimiterRecordStep> records ((size_t) (latency + handOver));
    std::vector<float> peaks ((size_t) handOver), gains ((size_t) handOver);
    std::vector<double> slopes ((size_t) handOver), energies ((size_t) handOver);

    const std::int64_t energySteps = (frames + step - 1) / step;
    const std::int64_t wholeSteps = frames / step;
    double totalEnergy = 0.0, slopeEnergy = 0.0;

    // One loop per job over a read's steps, so each keeps its values in registers.
    for (std::int64_t k0 = 0; k0 - latency < energySteps;)
    {
        int n = source (records.data() + latency, handOver);
        if (n <= 0)
        {
            // Past the record's end (it holds the latency after the end): silence.
            n = (int) std::min<std::int64_t> (handOver, energySteps + latency - k0);
            std::fill (records.begin() + latency, records.begin() + latency + n, LimiterRecordStep {});
        }

        for (int i = 0; i < n; ++i)
            peaks[(size_t) i] = records[(size_t) (latency + i)].peak;
        gain.process (peaks.data(), linear, gains.data(), slopes.data(), n);

        // Output steps k0 - latency on, those that exist.
        const int first = (int) std::max<std::int64_t> (0, latency - k0);
        const int last = (int) std::min<std::int64_t> (n, energySteps + latency - k0);
        for (int i = first; i < last; ++i)
        {
            const auto& r = records[(size_t) i];
            const double g = (double) gains[(size_t) i] * linear;
            const std::int64_t m = k0 + i - latency;
            const int count = m < wholeSteps ? step : (int) (frames - m * step);
            const double perFrame = count == step ? 1.0 / step : 1.0 / count;
            const double perPair = count == step ? 1.0 / (step * (step - 1.0)) : (count > 1 ? 1.0 / (count * (count - 1.0)) : 0.0);
            double energy = 0.0;
            for (int ch = 0; ch < channels; ++ch)
            {
                // The high-pass's output is the gained shelf output u less its low part l:
                // the sum over the step of (u - l)^2 = u^2 - 2 u l + l^2. Of l, what came
                // before the step is taken as even through it; what the step itself adds
                // (l[n] takes in u[k] only for k < n, each about equally) is paired with u
                // as the sum over k < n of u[n] u[k], which is ((sum u)^2 - sum u^2) / 2.
                const double sum = g * r.sum[ch], squares = g * g * r.sumOfSquares[ch];
                const double mean = sum * perFrame;
                const double fromBefore = lows[ch].step (mean);
                const double fromStep = lows[ch].stepOfUnitInput() * mean;
                const double pairs = (sum * sum - squares) * perPair;
                const double cross = fromBefore * mean + lows[ch].stepOfUnitInput() * pairs;
                const double low = (fromBefore + fromStep) * perFrame;
                energy += std::max (0.0, squares - 2.0 * cross + count * low * low);
            }
            energies[(size_t) i] = energy;
            totalEnergy += energy;
            slopeEnergy += energy * slopes[(size_t) i]; // the slope goes with the gain, as the energy does
        }

        for (int i = first; i < last; ++i)
        {
            const std::int64_t m = k0 + i - latency;
            meter.addSpread (energies[(size_t) i], m < wholeSteps ? step : (int) (frames - m * step));
        }

        std::copy (records.begin() + n, records.begin() + n + latency, records.begin());
        k0 += n;
    }

    return { meter.integratedLufs(), totalEnergy > 0.0 ? slopeEnergy / totalEnergy : std::nan ("") };
}

} // namespace render
