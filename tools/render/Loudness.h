#pragma once

#include "RenderObserver.h"
#include "TruePeak.h"

#include <ebur128.h>

#include <vector>

namespace render
{

/** EBU R128 figures of one side of a render (the input as decoded, or the output as
    written), measured as the audio streams past: integrated loudness and loudness range
    with libebur128, true peak with TruePeakMeter (libebur128's own costs more than the
    compressor itself; the two agree within a tested bound). Memory stays constant whatever
    the length (the gating works on libebur128's histograms, not a list of every block). */
class LoudnessMeter : public RenderObserver
{
public:
    enum class Side { input, output };

    /** Throws an input error if libebur128 cannot measure this channel count and rate. */
    LoudnessMeter (Side side, int numChannels, double sampleRate);
    ~LoudnessMeter() override;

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
    ebur128_state* state = nullptr;
    TruePeakMeter truePeak;
    std::vector<float> interleaved;

    JUCE_DECLARE_NON_COPYABLE (LoudnessMeter)
};

} // namespace render
