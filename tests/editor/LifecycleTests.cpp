#include "EditorFixture.h"

#include <atomic>
#include <thread>

namespace
{
using edtest::Access;
using edtest::EditorFixture;

TEST_F (EditorFixture, AStateChangeOnAnotherThreadReachesTheDisplayOnlyOnTheMessageThread)
{
    auto& display = Access::presetDisplay (*editor);

    // A host saving state from a worker makes the tree report changes on that worker.
    std::thread worker ([this] { processor.apvts.state.setProperty ("preset", "Kick: punch", nullptr); });
    worker.join();

    EXPECT_EQ (display.text, "Init") << "the display is not touched off the message thread";

    edtest::pumpMessages();
    EXPECT_EQ (display.text, "Kick: punch");
}

TEST (EditorLifecycle, APendingDisplayRefreshDiesWithTheEditor)
{
    cp::Processor processor;
    auto editor = std::make_unique<cp::Editor> (processor);

    std::thread worker ([&] { processor.apvts.state.setProperty ("preset", "Snare: snap", nullptr); });
    worker.join();

    editor.reset();
    edtest::pumpMessages(); // the posted refresh must not reach the destroyed editor

    EXPECT_EQ (processor.presetName(), "Snare: snap");
}

TEST (EditorLifecycle, OpensAndClosesRepeatedlyWhileAnotherThreadProcessesAndAutomates)
{
    cp::Processor processor;
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::Random random (11);
        const auto& params = processor.getParameters();

        while (! stop)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (ch, i, 0.8f * (random.nextFloat() - 0.5f));

            processor.processBlock (buffer, midi);

            // Host automation: one parameter per block, from this thread.
            auto* param = params[blocks % params.size()];
            param->beginChangeGesture();
            param->setValueNotifyingHost (random.nextFloat());
            param->endChangeGesture();

            ++blocks;
        }
    });

    juce::Random random (5);

    // Each editor lives through a counted number of audio blocks (not a time), with meter
    // ticks, switch refreshes and tree flushes on this thread meanwhile.
    const auto liveThrough = [&] (cp::Editor& editor, int moreBlocks)
    {
        const auto until = blocks.load() + moreBlocks;

        while (blocks.load() < until)
        {
            editor.timerCallback();
            processor.apvts.copyState();
            edtest::pumpMessages();
            std::this_thread::yield();
        }
    };

    for (int round = 0; round < 40; ++round)
    {
        // Opened and closed the way a host's plug-in wrapper does it.
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        auto* ours = dynamic_cast<cp::Editor*> (editor.get());
        ASSERT_NE (ours, nullptr);

        liveThrough (*ours, 1 + random.nextInt (6));

        if (round % 4 == 1)
            ours->stepPreset (round % 3 - 1);

        if (round % 4 == 2)
            liveThrough (*ours, 8);

        processor.editorBeingDeleted (editor.get());
        editor.reset();
        edtest::pumpMessages();
    }

    stop = true;
    audio.join();

    EXPECT_GE (edtest::presetIndex (processor.presetName()), 0);
    EXPECT_EQ (processor.getActiveEditor(), nullptr);
}

TEST (EditorLifecycle, KeepsRunningWhileAHostSavesStateOnAWorker)
{
    cp::Processor processor;
    processor.loadPreset (12);
    auto editor = std::make_unique<cp::Editor> (processor);
    std::atomic<bool> stop { false };
    std::atomic<int> saves { 0 };

    std::thread host ([&]
    {
        juce::Random random (3);
        juce::MemoryBlock block;

        while (! stop)
        {
            // Automation leaves values pending in the tree; saving flushes them on this thread,
            // so the editor's listener is called here.
            processor.apvts.getParameter ("cp_threshold")->setValueNotifyingHost (random.nextFloat());
            processor.getStateInformation (block);
            ++saves;
        }
    });

    // A counted number of saves (not a time), with meter ticks and the refreshes posted from
    // the worker handled on this thread meanwhile.
    do
    {
        editor->timerCallback();
        edtest::pumpMessages();
        std::this_thread::yield();
    } while (saves.load() < 50);

    stop = true;
    host.join();
    edtest::pumpMessages();

    EXPECT_EQ (processor.presetName(), "Bass: steady");
    EXPECT_EQ (Access::presetDisplay (*editor).text, "Bass: steady");
}
} // namespace
