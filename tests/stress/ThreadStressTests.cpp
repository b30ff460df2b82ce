// Four threads drive one processor at once, as a host does: its audio thread, a thread
// automating every parameter, the message thread (presets, stepping, editors opening, painting
// and closing) and a thread saving and restoring state. Under ThreadSanitizer any access that
// would need a lock shows up as a report; in every build the audio must stay finite and
// bounded, and the state restored last must be the one in force afterwards.

#include "editor/EditorFixture.h"
#include "../processor/ProcessorFixture.h"
#include "support/ComponentSnapshot.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
using kdvtest::restore;
using kdvtest::save;
using kdvtest::setLayout;

// A few seconds per case keeps CI short; KDV_STRESS_SECONDS lengthens a local hunt.
std::chrono::milliseconds stressTime()
{
    if (const char* text = std::getenv ("KDV_STRESS_SECONDS"))
        if (const auto seconds = std::atof (text); seconds > 0.0)
            return std::chrono::milliseconds ((long long) (seconds * 1000.0));

    return std::chrono::milliseconds (2500);
}

std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& block)
{
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

void setPlain (cp::Processor& p, const juce::String& id, float plain)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

// Runs the message queue, timers included, for about `ms` milliseconds. The clock is read
// after every message: with four or more cores the automation thread's change messages can
// arrive as fast as a sanitized build handles them, and the queue never empties.
void pumpFor (int ms)
{
    const auto end = Clock::now() + std::chrono::milliseconds (ms);

    do
        juce::dispatchNextMessageOnSystemQueue (true);
    while (Clock::now() < end);
}

// The blocks the state thread restores: every factory preset with a user's edit on top, so
// no two are alike, plus blocks a damaged project might hold, which must change nothing.
struct StateLibrary
{
    std::vector<juce::MemoryBlock> good, bad;

    StateLibrary()
    {
        cp::Processor source;

        for (int i = 0; i < (int) cp::presets().size(); ++i)
        {
            source.loadPreset (i);
            setPlain (source, "cp_threshold", -47.0f + (float) i);
            good.push_back (save (source));
        }

        juce::Random random (99);
        const auto& sample = good.front();

        for (auto size : { 0, 3, 8, 9, 64, 700 })
        {
            juce::MemoryBlock noise ((size_t) size);
            for (size_t i = 0; i < noise.getSize(); ++i)
                noise[i] = (char) random.nextInt (256);
            bad.push_back (noise);
        }

        bad.emplace_back (sample.getData(), sample.getSize() / 2);

        juce::XmlElement other ("SomeOtherPlugin");
        other.setAttribute ("preset", "Kick: punch");
        juce::MemoryBlock foreign;
        juce::AudioProcessor::copyXmlToBinary (other, foreign);
        bad.push_back (foreign);
    }
};

struct Counters
{
    std::atomic<long> blocks { 0 }, nonFinite { 0 }, prepares { 0 };
    std::atomic<float> maxAbs { 0.0f };
    std::atomic<long> automationPasses { 0 };
    std::atomic<long> saves { 0 }, restores { 0 }, unreadableSaves { 0 };
};

// The host's audio thread: blocks from 1 sample to well beyond the prepared capacity, signals
// from silence to full scale, and now and then a new preparation between two blocks (never
// during one, which is what the plug-in client guarantees).
void audioThread (cp::Processor& p, int channels, std::atomic<bool>& stop, Counters& counters)
{
    static constexpr int sizes[] = { 1, 7, 16, 33, 128, 511, 512, 1024, 1500, 4096, 6000 };
    static constexpr double rates[] = { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 };
    static constexpr int prepared[] = { 16, 64, 512, 1024 };
    static constexpr float amplitudes[] = { 0.0f, 1.0e-4f, 0.1f, 0.7f, 1.0f };

    juce::AudioBuffer<float> storage (channels, 6000);
    juce::MidiBuffer midi;
    juce::Random random (channels * 17);
    double phase = 0.0;

    while (! stop.load())
    {
        if (random.nextInt (400) == 0)
        {
            p.prepareToPlay (rates[random.nextInt (5)], prepared[random.nextInt (4)]);
            ++counters.prepares;
        }

        const auto n = sizes[random.nextInt ((int) std::size (sizes))];
        const auto amplitude = amplitudes[random.nextInt ((int) std::size (amplitudes))];

        for (int ch = 0; ch < channels; ++ch)
        {
            auto* x = storage.getWritePointer (ch);
            for (int i = 0; i < n; ++i)
                x[i] = amplitude * (0.5f * (float) std::sin (phase + 0.01 * i) + 0.5f * (random.nextFloat() * 2.0f - 1.0f));
        }
        phase += 0.01 * n;

        juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), channels, n);
        p.processBlock (block, midi);

        float peak = 0.0f;
        long bad = 0;
        for (int ch = 0; ch < channels; ++ch)
        {
            const auto* y = block.getReadPointer (ch);
            for (int i = 0; i < n; ++i)
            {
                if (! std::isfinite (y[i]))
                    ++bad;
                else
                    peak = std::max (peak, std::abs (y[i]));
            }
        }

        counters.nonFinite += bad;
        if (peak > counters.maxAbs.load())
            counters.maxAbs.store (peak);
        ++counters.blocks;
    }
}

// A host automating every parameter, range ends included, each change a gesture of its own.
void automationThread (cp::Processor& p, std::atomic<bool>& stop, Counters& counters)
{
    const auto& params = p.getParameters();
    juce::Random random (5);

    while (! stop.load())
    {
        for (auto* param : params)
        {
            const auto pick = random.nextInt (8);
            const auto value = pick == 0 ? 0.0f : pick == 1 ? 1.0f : random.nextFloat();
            param->beginChangeGesture();
            param->setValueNotifyingHost (value);
            param->endChangeGesture();
        }

        // A pass every half millisecond, about as often as a host at its smallest blocks
        // sends automation. Without a pause, on four or more cores the change messages come
        // faster than a sanitized build's message thread handles them, and it falls behind
        // for good.
        ++counters.automationPasses;
        std::this_thread::sleep_for (std::chrono::microseconds (500));
    }
}

// A host saving its project now and then and restoring states, good and damaged ones.
void stateThread (cp::Processor& p, const StateLibrary& library, std::atomic<bool>& stop, Counters& counters)
{
    juce::Random random (11);

    while (! stop.load())
    {
        const auto saved = save (p);
        ++counters.saves;

        const auto xml = xmlOf (saved);
        if (xml == nullptr || ! xml->hasTagName ("KDVCompressor") || xml->getNumChildElements() != 11)
            ++counters.unreadableSaves;

        switch (random.nextInt (4))
        {
            case 0:  restore (p, saved); break;
            case 1:
            case 2:  restore (p, library.good[(size_t) random.nextInt ((int) library.good.size())]); break;
            default: restore (p, library.bad[(size_t) random.nextInt ((int) library.bad.size())]); break;
        }

        ++counters.restores;
        std::this_thread::sleep_for (std::chrono::microseconds (random.nextInt (500)));
    }
}

class ThreadStress : public ::testing::TestWithParam<int>
{
};

TEST_P (ThreadStress, ConcurrentHostEditorAndStateThreadsLeaveTheLastRestoredStateInForce)
{
    const int channels = GetParam();
    const StateLibrary library;

    // The state restored last: a preset the random ones never produce, with edits of its own.
    const auto finalState = []
    {
        cp::Processor source;
        source.loadPreset (13);
        setPlain (source, "cp_threshold", -31.4f);
        setPlain (source, "cp_mix", 73.0f);
        setPlain (source, "cp_sidechain", 140.0f);
        setPlain (source, "cp_output", -2.5f);
        return save (source);
    }();

    cp::Processor processor;
    ASSERT_TRUE (setLayout (processor, channels));
    processor.prepareToPlay (48000.0, 512);

    Counters counters;
    std::atomic<bool> stopAudio { false }, stopWriters { false };

    std::thread audio (audioThread, std::ref (processor), channels, std::ref (stopAudio), std::ref (counters));
    std::thread automation (automationThread, std::ref (processor), std::ref (stopWriters), std::ref (counters));
    std::thread state (stateThread, std::ref (processor), std::cref (library), std::ref (stopWriters), std::ref (counters));

    // This thread is the message thread: presets, stepping, and editors that open, paint and close.
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::Random random (3);
    int editorsOpened = 0, presetsLoaded = 0;
    auto lastPaint = Clock::now();

    const auto toggleEditor = [&]
    {
        if (editor != nullptr)
        {
            editor.reset();
        }
        else
        {
            editor.reset (processor.createEditorIfNeeded());
            ++editorsOpened;
        }
    };

    const auto paintEditor = [&]
    {
        if (editor != nullptr && Clock::now() - lastPaint > std::chrono::milliseconds (200))
        {
            kdvtest::renderComponent (*editor);
            lastPaint = Clock::now();
        }
    };

    // Runs for the stress time, and on a slow machine (sanitizers, other jobs) on until every
    // thread has done enough to have overlapped the others, within a hard limit.
    const auto deadline = Clock::now() + stressTime();
    const auto hardDeadline = deadline + std::chrono::seconds (60);
    auto enoughWork = [&]
    {
        return counters.blocks.load() > 100 && counters.automationPasses.load() > 2
            && counters.restores.load() > 2 && editorsOpened > 2 && presetsLoaded > 2;
    };

    while (Clock::now() < deadline || (! enoughWork() && Clock::now() < hardDeadline))
    {
        pumpFor (1);

        switch (random.nextInt (6))
        {
            case 0:  processor.loadPreset (random.nextInt (23) - 1); ++presetsLoaded; break;
            case 1:  if (auto* e = dynamic_cast<cp::Editor*> (editor.get())) e->stepPreset (random.nextBool() ? 1 : -1); break;
            case 2:  toggleEditor(); break;
            case 3:  paintEditor(); break;
            default: (void) processor.presetName(); break;
        }
    }

    // The writers stop; the audio keeps running and editors keep opening and closing while
    // the final state is restored on a thread of its own.
    stopWriters = true;
    automation.join();
    state.join();

    std::atomic<bool> restored { false };
    std::thread finalRestore ([&] { restore (processor, finalState); restored = true; });

    while (! restored.load())
    {
        pumpFor (1);
        toggleEditor();
        paintEditor();
    }
    finalRestore.join();

    const auto blocksAtRestore = counters.blocks.load();
    while (counters.blocks.load() < blocksAtRestore + 20)
        pumpFor (1);

    stopAudio = true;
    audio.join();
    editor.reset();
    pumpFor (50);

    // Everyone did real work. The counts depend on how busy the machine is (sanitizer builds
    // on two cores run several times slower), so they only prove that each thread overlapped
    // the others more than once.
    EXPECT_GT (counters.blocks.load(), 100);
    EXPECT_GT (counters.automationPasses.load(), 2);
    EXPECT_GT (counters.restores.load(), 2);
    EXPECT_GT (editorsOpened, 2);
    EXPECT_GT (presetsLoaded, 2);

    EXPECT_EQ (counters.nonFinite.load(), 0);
    // Full-scale input with every gain at its top (36 dB of make-up, +12 dB of output) comes
    // to about +48 dBFS; well beyond that the chain has run away.
    EXPECT_LT (counters.maxAbs.load(), 400.0f);
    EXPECT_EQ (counters.unreadableSaves.load(), 0);

    // The last restored state is in force: values, name, and what a save now gives.
    const auto expected = xmlOf (finalState);
    ASSERT_NE (expected, nullptr);
    const auto& ids = cp::Processor::paramIds();

    for (auto* param : expected->getChildIterator())
    {
        const auto id = param->getStringAttribute ("id");
        ASSERT_TRUE (ids.contains (id)) << id;
        EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue (id)->load(), (float) param->getDoubleAttribute ("value")) << id;
    }

    EXPECT_EQ (processor.presetName(), "Bass: warm DI");

    const auto resaved = xmlOf (save (processor));
    ASSERT_NE (resaved, nullptr);
    EXPECT_TRUE (resaved->isEquivalentTo (expected.get(), false)) << resaved->toString();

    // An editor opened now shows the restored preset and values.
    {
        editor.reset (processor.createEditorIfNeeded());
        auto& e = dynamic_cast<cp::Editor&> (*editor);
        pumpFor (50);
        EXPECT_EQ (edtest::Access::presetDisplay (e).text, "Bass: warm DI");

        const int knobParam[] = { 0, 1, 2, 3, 4, 5, 7, 8, 10 };
        const auto knobs = edtest::Access::knobs (e);
        for (size_t k = 0; k < knobs.size(); ++k)
            EXPECT_NEAR (knobs[k]->slider.getValue(), processor.apvts.getRawParameterValue (ids[knobParam[k]])->load(), 1.0e-4)
                << ids[knobParam[k]];

        editor.reset();
    }

    // The audio path reads the restored values: after a new preparation the stressed processor
    // sounds exactly like a fresh one given the same state.
    cp::Processor fresh;
    ASSERT_TRUE (setLayout (fresh, channels));
    restore (fresh, finalState);

    juce::AudioBuffer<float> a (channels, 4096), b (channels, 4096);
    juce::Random noise (8);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            a.setSample (ch, i, 0.8f * (noise.nextFloat() * 2.0f - 1.0f));
    b.makeCopyOf (a);

    processor.prepareToPlay (48000.0, 512);
    fresh.prepareToPlay (48000.0, 512);
    juce::MidiBuffer midi;
    processor.processBlock (a, midi);
    fresh.processBlock (b, midi);

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << "channel " << ch << ", sample " << i;
}

INSTANTIATE_TEST_SUITE_P (Layouts, ThreadStress, ::testing::Values (2, 1),
                          [] (const auto& test) { return test.param == 1 ? std::string ("Mono") : std::string ("Stereo"); });

} // namespace
