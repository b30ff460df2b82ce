#include "Processor.h"

#include "Editor.h"
#include "MeterUpdates.h"
#include "NoDenormalsIfNeeded.h"
#include "Presets.h"
#include "RampedMix.h"
#include "SavedState.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace cp
{
namespace
{
    enum ParamIndex
    {
        threshold, ratio, attack, release, knee, makeup, autoMakeup, mix, sidechain, colour, output
    };

    constexpr float silenceDb = -120.0f;
    constexpr float colourDriveDb = 4.0f;

    float levelDb (float peak) noexcept
    {
        return peak > 0.0f ? (float) (20.0 * std::log10 ((double) peak)) : silenceDb;
    }

    float dbToGain (float db) noexcept
    {
        return (float) std::pow (10.0, (double) db / 20.0);
    }

    std::uint32_t magnitudeBits (float x) noexcept
    {
        std::uint32_t bits;
        std::memcpy (&bits, &x, sizeof bits);
        return bits & 0x7fffffffu;
    }

    // For IEEE floats the magnitude bits order like the magnitudes themselves, and every
    // non-finite value (inf, NaN) lies at or above this pattern. One integer max over a
    // channel therefore gives both the peak and whether anything non-finite is present.
    constexpr std::uint32_t nonFiniteBits = 0x7f800000u;

    // The per-sample scans of a block, also built for AVX2 and chosen when the CPU loads the
    // plug-in: SSE2 has no unsigned 32-bit max, and its emulation makes the running peak a
    // chain of three operations per vector. The same integer max and float operations (no FMA)
    // on either path, so the same bits.
   #if defined(__x86_64__) && defined(__GNUC__) && ! defined(__clang__)
    #define KDV_SCAN_CLONES __attribute__ ((target_clones ("avx2", "default")))
   #else
    #define KDV_SCAN_CLONES
   #endif

    // Over all channels in one call: each call of a cloned function is an indirect jump, and
    // short blocks pay it per channel otherwise.
    // Each channel's peak starts afresh (the maximum of both is taken at the end), so the
    // second channel's loop does not wait for the first one's reduction.
    KDV_SCAN_CLONES std::uint32_t peakBits (const float* const* channels, int numChannels, int numSamples) noexcept
    {
        std::uint32_t peak = 0;
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float* const samples = channels[ch];
            std::uint32_t channelPeak = 0;
            for (int i = 0; i < numSamples; ++i)
                channelPeak = std::max (channelPeak, magnitudeBits (samples[i]));
            peak = std::max (peak, channelPeak);
        }
        return peak;
    }

    float bitsToFloat (std::uint32_t bits) noexcept
    {
        float x;
        std::memcpy (&x, &bits, sizeof x);
        return x;
    }

    // The mix and output formula of the per-sample loop at constant m and g, for all channels
    // in one call (as peakBits); returns the peak's magnitude bits.
    KDV_SCAN_CLONES std::uint32_t mixAtConstantValues (float* const* wetChannels, const float* const* dryChannels, int numChannels,
                                                       int numSamples, float m, float g) noexcept
    {
        std::uint32_t peak = 0;

        for (int ch = 0; ch < numChannels; ++ch)
        {
            float* const wet = wetChannels[ch];
            const float* const dry = dryChannels[ch];
            std::uint32_t channelPeak = 0; // afresh per channel, as in peakBits

            if (m >= 1.0f)
                for (int i = 0; i < numSamples; ++i)
                    channelPeak = std::max (channelPeak, magnitudeBits (wet[i] = wet[i] * g));
            else if (m <= 0.0f)
                for (int i = 0; i < numSamples; ++i)
                    channelPeak = std::max (channelPeak, magnitudeBits (wet[i] = dry[i] * g));
            else
                for (int i = 0; i < numSamples; ++i)
                    channelPeak = std::max (channelPeak, magnitudeBits (wet[i] = ((wet[i] - dry[i]) * m + dry[i]) * g));

            peak = std::max (peak, channelPeak);
        }

        return peak;
    }

    // The same formula with a value of m and g per sample, as the smoothers gave them: the
    // wet, the dry or the blend, times g (the product each branch would take). Without trapping
    // math (no float operation here may trap, and none changes its value for it) GCC
    // computes the blend in every lane and picks, so the loop runs in vector lanes.
   #if defined(__x86_64__) && defined(__GNUC__) && ! defined(__clang__)
    #define KDV_RAMPED_MIX_CLONES __attribute__ ((target_clones ("avx2", "default"), optimize ("no-trapping-math")))
   #else
    #define KDV_RAMPED_MIX_CLONES
   #endif

    KDV_RAMPED_MIX_CLONES std::uint32_t mixAtRampedValues (float* wet, const float* dry, int numSamples, const float* m, const float* g) noexcept
    {
        std::uint32_t peak = 0;

        for (int i = 0; i < numSamples; ++i)
        {
            const float w = wet[i], d = dry[i];
            const float picked = m[i] >= 1.0f ? w : m[i] <= 0.0f ? d : (w - d) * m[i] + d;
            const float y = picked * g[i];
            wet[i] = y;
            peak = std::max (peak, magnitudeBits (y));
        }

        return peak;
    }

    // The ramps' values are taken this many samples at a time, into arrays on the stack.
    constexpr int rampChunk = 256;

    // The mix and output formula over samples [start, end) with the ramps' values filled in
    // first, chunk by chunk; returns the peak's magnitude bits. Apart from processChunk, which
    // under automation rarely comes here (the fused stage does whole blocks), so that its
    // frame does not carry these arrays nor its code these loops.
    __attribute__ ((noinline)) std::uint32_t mixFromFilledRamps (LinearRamp& mixRamp, LinearRamp& outputRamp,
                                                                 float* const* channels, const float* const* dry,
                                                                 int numChannels, int start, int end) noexcept
    {
        std::uint32_t peak = 0;

        for (; start < end; start += rampChunk)
        {
            const int n = std::min (rampChunk, end - start);
            float m[rampChunk], g[rampChunk];

            LinearRamp::fillBoth (mixRamp, m, outputRamp, g, n);

            for (int ch = 0; ch < numChannels; ++ch)
                peak = std::max (peak, mixAtRampedValues (channels[ch] + start, dry[ch] + start, n, m, g));
        }

        return peak;
    }

    // A parameter's every legal value, in order: what a host's automation can set it to. None
    // for a parameter without steps (its tables stay empty and every value is computed).
    std::vector<float> legalValues (const juce::RangedAudioParameter& param)
    {
        const auto& range = param.getNormalisableRange();
        if (! (range.interval > 0.0f) || ! (range.end > range.start))
            return {};

        const auto count = (int) std::lround ((range.end - range.start) / range.interval) + 1;
        std::vector<float> values;
        values.reserve ((size_t) count);
        for (int k = 0; k < count; ++k)
            values.push_back (range.snapToLegalValue (range.start + range.interval * (float) k));
        return values;
    }

    void zeroNonFinite (float* samples, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
            if (magnitudeBits (samples[i]) >= nonFiniteBits)
                samples[i] = 0.0f;
    }
}

//==============================================================================
Processor::Processor()
    : AudioProcessor (BusesProperties().withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                       .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "KDVCompressor", layout())
{
    const auto& ids = paramIds();
    for (int k = 0; k < ids.size(); ++k)
        rawParams[(size_t) k] = apvts.getRawParameterValue (ids[k]);

    apvts.state.setProperty ("preset", "Init", nullptr);

    outputGains.build (legalValues (*apvts.getParameter (ids[output])), dbToGain);
    compressor.tabulateMakeup (legalValues (*apvts.getParameter (ids[makeup])));

    // Size the DSP now, so a host that processes before preparing still gets valid buffers.
    prepareToPlay (48000.0, 512);
}

Processor::~Processor() = default;

const juce::String Processor::getName() const   { return "KDV Compressor"; }
void Processor::releaseResources()               {}
double Processor::getTailLengthSeconds() const   { return 0.0; }
bool Processor::acceptsMidi() const              { return false; }
bool Processor::producesMidi() const             { return false; }
bool Processor::hasEditor() const                { return true; }

juce::AudioProcessorEditor* Processor::createEditor()
{
    return new Editor (*this);
}

//==============================================================================
// The factory presets live in the editor, not in the host's program list.
int Processor::getNumPrograms()                                  { return 1; }
int Processor::getCurrentProgram()                               { return 0; }
void Processor::setCurrentProgram (int)                          {}
const juce::String Processor::getProgramName (int)               { return "Default"; }
void Processor::changeProgramName (int, const juce::String&)     {}

bool Processor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();

    if (in != out)
        return false;

    return in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo();
}

//==============================================================================
void Processor::loadPreset (int index)
{
    const auto& list = presets();
    if (index < 0 || index >= (int) list.size())
        return;

    const auto& values = list[(size_t) index].values;
    const auto& ids = paramIds();

    for (int i = 0; i < ids.size(); ++i)
    {
        if (auto* param = apvts.getParameter (ids[i]))
        {
            param->beginChangeGesture();
            param->setValueNotifyingHost (param->convertTo0to1 (values[i]));
            param->endChangeGesture();
        }
    }

    const juce::ScopedLock lock (stateLock);
    apvts.state.setProperty ("preset", juce::String (list[(size_t) index].name), nullptr);
}

juce::String Processor::presetName() const
{
    const juce::ScopedLock lock (stateLock);
    return apvts.state.getProperty ("preset", "Init").toString();
}

//==============================================================================
void Processor::getStateInformation (juce::MemoryBlock& destData)
{
    const juce::ScopedLock lock (stateLock);
    if (auto xml = apvts.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void Processor::setStateInformation (const void* data, int sizeInBytes)
{
    if (const auto xml = readSavedState (data, sizeInBytes, "KDVCompressor"))
    {
        const juce::ScopedLock lock (stateLock);
        apvts.replaceState (juce::ValueTree::fromXml (*xml));
    }
}

//==============================================================================
double Processor::autoMakeupDb (float thresholdDb, float ratioValue, float kneeDb, bool autoOn)
{
    if (! autoOn)
        return 0.0;

    const auto fullScaleGain = dyn::staticCurveDb (0.0, (double) thresholdDb, (double) ratioValue, (double) kneeDb);
    return juce::jlimit (0.0, 12.0, -0.5 * fullScaleGain);
}

void Processor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    const auto capacity = std::max (16, samplesPerBlock);
    preparedSampleRate = sampleRate;

    compressor.prepare (sampleRate);
    compressor.tabulate (legalValues (*apvts.getParameter (paramIds()[attack])),
                         legalValues (*apvts.getParameter (paramIds()[release])),
                         legalValues (*apvts.getParameter (paramIds()[sidechain])));
    followingTimeline = false;
    colorStage.prepare (sampleRate, capacity);

    const auto latency = std::max (0, colorStage.getLatency());
    dryDelay.setLength (latency);

    dryBuffer.setSize (2, capacity, false, false, true);

    mixSmoothed.reset (sampleRate, 0.02);
    outputSmoothed.reset (sampleRate, 0.02);
    mixSmoothed.setCurrentAndTargetValue (0.01f * rawParams[mix]->load());
    outputSmoothed.setCurrentAndTargetValue (dbToGain (rawParams[output]->load()));

    setLatencySamples (latency);
}

void Processor::resetSignalState() noexcept
{
    compressor.prepare (preparedSampleRate);
    colorStage.reset();
    dryDelay.clear();
    dryBuffer.clear();
    followingTimeline = false; // the compressor's grid restarted: place it again on the next playing block
}

void Processor::reset()
{
    resetSignalState();
    mixSmoothed.setCurrentAndTargetValue (0.01f * rawParams[mix]->load());
    outputSmoothed.setCurrentAndTargetValue (dbToGain (rawParams[output]->load()));
}

namespace
{
// The host's position in samples. JUCE's VST3 client reports a count-in's or pre-roll's
// negative times as 0, but passes the musical position on as the host gave it: where that is
// negative, it and the tempo give back the time before bar 1.
juce::Optional<int64_t> timelineSample (const juce::AudioPlayHead::PositionInfo& position, double sampleRate)
{
    const auto time = position.getTimeInSamples();
    const auto ppq = position.getPpqPosition();
    const auto bpm = position.getBpm();

    if (time.hasValue() && *time == 0 && ppq.hasValue() && *ppq < 0.0 && bpm.hasValue() && *bpm > 0.0
        && std::isfinite (*ppq) && std::isfinite (*bpm))
    {
        const double samples = *ppq * 60.0 / *bpm * sampleRate;
        if (samples > -1.0e15)
            return static_cast<int64_t> (std::llround (samples));
    }

    return time;
}
} // namespace

void Processor::followTimeline (int numSamples) noexcept
{
    // Periods of the detector are placed on the host's timeline whenever it plays from a
    // position that does not follow on from the last block (start, locate, loop, bounce), so
    // the same region always meets the same grid. Without a playing position the grid runs on.
    juce::Optional<int64_t> time;

    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition(); position.hasValue() && position->getIsPlaying())
            time = timelineSample (*position, preparedSampleRate);

    if (! time.hasValue())
    {
        followingTimeline = false;
        return;
    }

    // A position that stands still while playing is no jump. Hosts report one during a
    // count-in or pre-roll without a musical position, while scrubbing, or when stalled on a
    // disk or an offline export; the audio still flows, so the grid runs on with it, as it does
    // without a position. The first block that moves on again is placed on the timeline, as
    // after a jump: after a count-in clamped to 0 that is where the grid meets bar 1's.
    const bool standingStill = followingTimeline && *time == lastTimelineSample;
    const bool movesOnAfterStanding = followingTimeline && positionStoodStill && ! standingStill;

    if (! followingTimeline || (*time != nextTimelineSample && ! standingStill) || movesOnAfterStanding)
        compressor.alignPeriods (*time);

    followingTimeline = true;
    positionStoodStill = standingStill;
    lastTimelineSample = *time;
    nextTimelineSample = *time + numSamples;
}

void Processor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const NoDenormalsIfNeeded noDenormals;

    const auto numSamples = buffer.getNumSamples();
    const auto numIn = getTotalNumInputChannels();
    const auto numOut = std::min (getTotalNumOutputChannels(), buffer.getNumChannels());
    const auto numChannels = std::min ({ numIn, 2, buffer.getNumChannels() });

    for (int ch = numChannels; ch < numOut; ++ch)
        buffer.clear (ch, 0, numSamples);

    if (numChannels <= 0 || numSamples == 0)
        return;

    // Once per host block, before any splitting below.
    followTimeline (numSamples);

    const auto capacity = dryBuffer.getNumSamples();

    if (numSamples <= capacity)
    {
        processWithinCapacity (buffer, numIn);
        return;
    }

    // Longer blocks than prepared for are processed as chunks that refer to the host's
    // memory, so nothing is allocated here. The meters keep the loudest chunk.
    for (int start = 0; start < numSamples; start += capacity)
    {
        juce::AudioBuffer<float> chunk (buffer.getArrayOfWritePointers(), buffer.getNumChannels(),
                                        start, std::min (numSamples - start, capacity));
        processWithinCapacity (chunk, numIn);
    }
}

void Processor::processWithinCapacity (juce::AudioBuffer<float>& buffer, int numInputs)
{
    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = std::min ({ numInputs, 2, buffer.getNumChannels() });

    processChunk (buffer, numChannels, numSamples);

    if (numInputs == 1 && getTotalNumOutputChannels() >= 2 && buffer.getNumChannels() >= 2 && ! buffer.hasBeenCleared())
        buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);
}

void Processor::raiseLevelMeter (std::atomic<float>& meter, LevelRaise& last, float peak) noexcept
{
    // levelDb never falls as the peak rises, so this peak's level is at most last.db.
    if (peak <= last.peak && meter.load (std::memory_order_relaxed) >= last.db)
        return;

    last = { peak, levelDb (peak) };
    raiseMeter (meter, last.db);
}

void Processor::processChunk (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples)
{
    // The compressor's settings first: a make-up that moved costs a pow, which then runs
    // beside the input meter's scan and the dry copy rather than ahead of the compressor's loop.
    dyn::CompParams params;
    params.thresholdDb = rawParams[threshold]->load();
    params.ratio       = rawParams[ratio]->load();
    params.attackMs    = rawParams[attack]->load();
    params.releaseMs   = rawParams[release]->load();
    params.kneeDb      = rawParams[knee]->load();
    params.sidechainHz = rawParams[sidechain]->load();
    const bool autoOn  = rawParams[autoMakeup]->load() > 0.5f;
    params.makeupDb    = (float) ((double) rawParams[makeup]->load()
                                  + autoMakeupDb (params.thresholdDb, params.ratio, params.kneeDb, autoOn));
    // Without the auto make-up the make-up is the setting itself, one of its steps: its gain
    // is then found in the compressor's table instead of computed by a pow.
    compressor.setMakeup (params.makeupDb, ! autoOn);

    // The mix and output ramps' targets too (a division each when they move, a table look-up
    // for the output gain): they wait for nothing, so they run in the pow's shadow rather than
    // after the colour stage, where the mix stage would wait for them.
    mixSmoothed.setTargetValue (0.01f * rawParams[mix]->load());
    // The output gain is computed again only when its setting moves, and found in the table of
    // the setting's steps when it is one of them.
    if (const float outputDb = rawParams[output]->load(); ! (outputDb == cachedOutputDb))
    {
        const auto* gain = outputGains.find (outputDb);
        cachedOutputDb = outputDb;
        cachedOutputGain = gain != nullptr ? *gain : dbToGain (outputDb);
    }
    outputSmoothed.setTargetValue (cachedOutputGain);

    // Input meter. A block holding inf or NaN has those samples replaced by silence first:
    // they would otherwise poison the compressor's gain and every filter's state for good.
    float inputPeak = 0.0f;
    if (! buffer.hasBeenCleared())
    {
        const float* const* input = buffer.getArrayOfReadPointers();
        std::uint32_t peak = peakBits (input, numChannels, numSamples);

        if (peak >= nonFiniteBits)
        {
            for (int ch = 0; ch < numChannels; ++ch)
                zeroNonFinite (buffer.getWritePointer (ch), numSamples);

            peak = peakBits (input, numChannels, numSamples);
        }

        inputPeak = bitsToFloat (peak);
    }
    raiseLevelMeter (inputLevelDb, lastInputRaise, inputPeak);

    auto* const* channels = buffer.getArrayOfWritePointers();

    // The dry copy, delayed by the colour stage's latency, straight from the input.
    dryDelay.process (channels, dryBuffer.getArrayOfWritePointers(), numChannels, numSamples);

    // Wet chain, stage 1: the compressor, with the automatic make-up from the settings alone.
    compressor.process (channels, numChannels, numSamples, params);
    // Relaxed: the meter publishes nothing else, and a sequentially consistent store is a
    // full fence (an xchg) that would stall the chain behind the compressor on every block.
    gainReductionDb.store (compressor.lastGainReductionDb, std::memory_order_relaxed);
    lowerMeter (deepestGainReductionDb, compressor.lastGainReductionDb);

    // Wet chain, stage 2: the colour stage (the dry copy above is delayed by its latency).
    colorStage.process (channels, numChannels, numSamples, (int) rawParams[colour]->load(), colourDriveDb);

    // Mix and output gain, both smoothed per sample (their targets were set at the head).

    const float* dry[2] = { dryBuffer.getReadPointer (0), dryBuffer.getReadPointer (1) };
    std::uint32_t outputPeak = 0;

    if (! mixSmoothed.isSmoothing() && ! outputSmoothed.isSmoothing())
    {
        // No ramp running: both values stay at their targets for the whole block (what
        // getNextValue returns), so each channel is one plain loop.
        outputPeak = mixAtConstantValues (channels, dry, numChannels, numSamples,
                                          mixSmoothed.getTargetValue(), outputSmoothed.getTargetValue());
    }
    else
    {
        // A ramp is running (a host's automation moves mix or output on every block). While
        // both add their steps, on AVX2 and AVX-512 CPUs, the ramps' checked lanes feed the
        // formula directly (RampedMix.h). Otherwise, and for what that leaves, the smoothers'
        // values come first, in the order getNextValue gives them (RampAdditions' checked
        // lanes), and the formula then runs over each channel as a plain loop, the same
        // arithmetic per sample.
        int done = 0;

        if (ramp::canMixRamped() && mixSmoothed.additionsLeft() >= numSamples && outputSmoothed.additionsLeft() >= numSamples)
        {
            float m = mixSmoothed.currentValue(), g = outputSmoothed.currentValue();
            done = ramp::mixRamped (channels, dry, numChannels, numSamples, m, mixSmoothed.stepSize(),
                                    g, outputSmoothed.stepSize(), outputPeak);
            mixSmoothed.tookAdditions (done, m);
            outputSmoothed.tookAdditions (done, g);
        }

        if (done < numSamples)
            outputPeak = std::max (outputPeak, mixFromFilledRamps (mixSmoothed, outputSmoothed, channels, dry,
                                                                   numChannels, done, numSamples));
    }

    if (outputPeak >= nonFiniteBits)
    {
        // Only an overflow inside the chain gets here (the input is finite by now): start
        // the signal state afresh rather than carry inf or NaN into the next blocks.
        resetSignalState();
        for (int ch = 0; ch < numChannels; ++ch)
            buffer.clear (ch, 0, numSamples);
        outputPeak = 0;
    }

    raiseLevelMeter (outputLevelDb, lastOutputRaise, bitsToFloat (outputPeak));
}

} // namespace cp

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new cp::Processor();
}
