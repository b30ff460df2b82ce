#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <vector>

#include "dsp/ColorStage.h"
#include "dsp/Compressor.h"
#include "dsp/Delay.h"
#include "LinearRamp.h"

namespace cp
{

/** The plug-in: a feed-forward compressor followed by an oversampled colour stage,
    blended with the latency-aligned dry signal and scaled by the output gain. */
class Processor : public juce::AudioProcessor
{
public:
    Processor();
    ~Processor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;

    /** Clears all signal state (dry delay, colour stage, filters, compressor) without
        allocating, and jumps the smoothers to their targets: after a host stops processing,
        the next start plays nothing of the audio from before the stop. */
    void reset() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** The eleven parameters, in the fixed order of paramIds(). */
    static juce::AudioProcessorValueTreeState::ParameterLayout layout();

    /** The parameter IDs; this order indexes rawParams and a preset's values. */
    static const juce::StringArray& paramIds();

    /** Applies factory preset `index` (each parameter as its own host gesture), then
        records its name. An index outside the list changes nothing. */
    void loadPreset (int index);

    /** The name of the preset applied last (or restored from a saved state). */
    juce::String presetName() const;

    /** The automatic make-up gain in dB for these settings: half the reduction a
        full-scale signal would get, limited to 0 … 12 dB; 0 when auto is off. */
    static double autoMakeupDb (float thresholdDb, float ratio, float kneeDb, bool autoOn);

    juce::AudioProcessorValueTreeState apvts;

    /** Serialises the state tree's cross-thread users: a host may save the state on a thread
        of its own while the message thread writes the preset name or an editor registers as
        a listener. JUCE guards only its own accesses to the tree. Never taken on the audio
        thread. */
    mutable juce::CriticalSection stateLock;

    // Meter values for the editor, in dB; -120 stands for silence. The two levels hold the
    // largest level since the editor last took them (it swaps -120 in as it reads), so no peak
    // is lost when several blocks arrive between two of its ticks. The gain reduction is the
    // latest block's.
    std::atomic<float> gainReductionDb { 0.0f };
    std::atomic<float> inputLevelDb { -120.0f };
    std::atomic<float> outputLevelDb { -120.0f };

    // The deepest gain reduction since the editor last took it, the needle's target: it swaps
    // noneSinceTaken in as it reads, and falls back on gainReductionDb when no block came.
    static constexpr float noneSinceTaken = std::numeric_limits<float>::infinity();
    std::atomic<float> deepestGainReductionDb { noneSinceTaken };

private:
    void processWithinCapacity (juce::AudioBuffer<float>& buffer, int numInputs);
    void processChunk (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples);
    void resetSignalState() noexcept;
    void followTimeline (int numSamples) noexcept;

    // A level meter's last raise: its peak and that peak's level. While the meter holds at
    // least that level (the editor has not taken it since), a peak no louder cannot raise it,
    // and its log is skipped.
    struct LevelRaise { float peak = -1.0f, db = 0.0f; };
    void raiseLevelMeter (std::atomic<float>& meter, LevelRaise& last, float peak) noexcept;
    LevelRaise lastInputRaise, lastOutputRaise;

    dyn::Compressor compressor;
    dyn::ColorStage colorStage;
    dyn::Delay dryDelay;
    juce::AudioBuffer<float> dryBuffer;
    LinearRamp mixSmoothed, outputSmoothed; // juce::SmoothedValue's linear ramps, 20 ms
    float cachedOutputDb = std::numeric_limits<float>::quiet_NaN(); // the setting cachedOutputGain is for
    float cachedOutputGain = 1.0f;
    dyn::GridTable<float> outputGains; // the output gain at each of the setting's steps
    std::array<std::atomic<float>*, 11> rawParams {};
    double preparedSampleRate = 48000.0;

    // Where the host's timeline stood at the last block and where it goes on after it, while
    // it reports playing.
    std::int64_t lastTimelineSample = 0;
    std::int64_t nextTimelineSample = 0;
    bool followingTimeline = false;
    bool positionStoodStill = false; // the last block's position was the one before it

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Processor)
};

} // namespace cp
