#pragma once

#include "loudness/KWeightedLoudness.h"
#include "loudness/TruePeakMeter.h"
#include "measure/RenderObserver.h"

namespace render
{

/** The level figures of one side of a render (the input as decoded, or the output as the
    file holds it), measured as the audio streams past: sample peak and RMS; integrated
    loudness and loudness range with KWeightedLoudness, true peak with TruePeakMeter. Both
    replace libebur128's, which cost as much as the compressor itself; each agrees with it
    within a tested bound. Memory stays constant whatever the length. */
class LoudnessMeter : public RenderObserver
{
public:
    enum class Side { input, output };
    /** The true peak as BS.1770-4 Annex 2's filter reads it, or the largest any of the
        meters in common use reads (for a file held under a ceiling). */
    enum class TruePeakReading { annex2, everyMeter };

    /** Throws std::invalid_argument for a channel count or rate that cannot be measured
        (InputAudio refuses those before a render starts). */
    LoudnessMeter (Side side, int numChannels, double sampleRate, TruePeakReading reading = TruePeakReading::annex2);

    void inputAudio (juce::int64, const juce::AudioBuffer<float>& audio, int start, int numFrames) override;
    void outputAudio (juce::int64, const juce::AudioBuffer<float>& audio, int start, int numFrames) override;

    /** Integrated loudness in LUFS; minus infinity when nothing rose above the absolute gate (-70 LUFS). */
    double integratedLufs() const;
    /** True when the audio was shorter than one 400 ms gating block, so its loudness is
        that of its whole length as one block. */
    bool loudnessOfWholeLength() const noexcept { return loudness.shorterThanABlock(); }
    /** Loudness range in LU; 0 for audio too short or too even to have one. */
    double rangeLu() const;
    /** True peak over all channels in dBTP (4x oversampled); -120 for silence. */
    double truePeakDbtp() const;
    /** Sample peak and RMS over all channels in dBFS; -120 for silence. Non-finite samples
        (the processor silences them) have no level and are left out. */
    float peakDbfs() const noexcept;
    float rmsDbfs() const noexcept;

    /** For MeterPair, which runs this meter's parts on two threads: the true peak of frames
        [start, start + numFrames) of `audio`; the loudness; and the end of a stereo call to
        the loudness whose whole fours of frames left their levels in `levels`: its last
        numFrames % 4 frames, from tail[c], go in as addSampleLevels() takes them. */
    void addTruePeak (const juce::AudioBuffer<float>& audio, int start, int numFrames);
    KWeightedLoudness& kWeighted() noexcept { return loudness; }
    void closeSampleLevels (const KWeightedLoudness::SampleLevels& levels, const float* const* tail, int numFrames);

private:
    void add (const juce::AudioBuffer<float>& audio, int start, int numFrames);
    void addSampleLevels (const juce::AudioBuffer<float>& audio, int start, int numFrames);

    Side side;
    int numChannels;
    KWeightedLoudness loudness;
    TruePeakMeter truePeak;
    float samplePeak = 0.0f;
    double sumOfSquares = 0.0;
    juce::int64 samplesCounted = 0;

    JUCE_DECLARE_NON_COPYABLE (LoudnessMeter)
};

} // namespace render
