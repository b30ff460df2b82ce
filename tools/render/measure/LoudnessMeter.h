#pragma once

#include "loudness/KWeightedLoudness.h"
#include "measure/RenderObserver.h"
#include "loudness/TruePeakMeter.h"

namespace render
{

/** EBU R128 figures of one side of a render (the input as decoded, or the output as
    written), measured as the audio streams past: integrated loudness and loudness range
    with KWeightedLoudness, true peak with TruePeakMeter. Both replace libebur128's, which
    cost as much as the compressor itself; each agrees with it within a tested bound.
    Memory stays constant whatever the length. */
class LoudnessMeter : public RenderObserver
{
public:
    enum class Side { input, output };

    /** Throws an input error for a channel count or rate that cannot be measured. */
    LoudnessMeter (Side side, int numChannels, double sampleRate);

    void inputAudio (juce::int64, const juce::AudioBuffer<float>& audio, int start, int numFrames) override;
    void outputAudio (juce::int64, const juce::AudioBuffer<float>& audio, int start, int numFrames) override;

    /** Integrated loudness in LUFS; minus infinity when nothing rose above the absolute gate (-70 LUFS). */
    double integratedLufs() const;
    /** Loudness range in LU; 0 for audio too short or too even to have one. */
    double rangeLu() const;
    /** True peak over all channels in dBTP (4x oversampled); -120 for silence. */
    double truePeakDbtp() const;

private:
    void add (const juce::AudioBuffer<float>& audio, int start, int numFrames);

    Side side;
    KWeightedLoudness loudness;
    TruePeakMeter truePeak;

    JUCE_DECLARE_NON_COPYABLE (LoudnessMeter)
};

} // namespace render
