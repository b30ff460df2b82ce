// The finish's measuring thread: its observer sees exactly the frames handed to it, at their
// positions and in order, however the calls are cut (longer ones than its buffers too); an
// observer that throws fails the finish with its error; and a finish unwinding from a
// failure does not wait on it.

#include "engine/ObserverThread.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace
{
struct Recorder : render::RenderObserver
{
    std::vector<juce::int64> positions;
    std::vector<float> left, right;
    int throwAtCall = -1, calls = 0;

    void outputAudio (juce::int64 position, const juce::AudioBuffer<float>& audio, int start, int numFrames) override
    {
        if (calls++ == throwAtCall)
            throw std::runtime_error ("the meter failed");
        positions.push_back (position);
        for (int i = 0; i < numFrames; ++i)
        {
            left.push_back (audio.getSample (0, start + i));
            right.push_back (audio.getSample (1, start + i));
        }
    }
};

float sampleAt (int ch, juce::int64 i) { return (float) ((i * 7 + ch * 3) % 1001) / 1001.0f; }

// Hands frames [0, total) over in calls of changing sizes, each from a buffer with an offset.
void handOver (render::ObserverThread& thread, int total)
{
    juce::AudioBuffer<float> buffer (2, 5000);
    juce::int64 position = 0;
    for (int call = 0; position < total; ++call)
    {
        const int start = call % 3, n = std::min<int> ((call * 977) % 4990 + 1, (int) (total - position));
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                buffer.setSample (ch, start + i, sampleAt (ch, position + i));
        thread.outputAudio (position, buffer, start, n);
        position += n;
    }
}
} // namespace

TEST (ObserverThread, ItsObserverSeesTheSameFramesInOrder)
{
    Recorder recorder;
    {
        render::ObserverThread thread (recorder, 2, 1024, 3); // buffers shorter than most calls
        handOver (thread, 100000);
        EXPECT_GE (thread.finish(), 0.0);
    }
    ASSERT_EQ (recorder.left.size(), 100000u);
    for (size_t i = 0; i < recorder.left.size(); ++i)
    {
        ASSERT_EQ (recorder.left[i], sampleAt (0, (juce::int64) i)) << i;
        ASSERT_EQ (recorder.right[i], sampleAt (1, (juce::int64) i)) << i;
    }
    for (size_t k = 1; k < recorder.positions.size(); ++k)
        EXPECT_GT (recorder.positions[k], recorder.positions[k - 1]);
}

TEST (ObserverThread, AnObserversFailureFailsTheFinish)
{
    Recorder recorder;
    recorder.throwAtCall = 5;
    render::ObserverThread thread (recorder, 2, 1024, 3);
    handOver (thread, 100000); // does not block once the observer has failed
    EXPECT_THROW (thread.finish(), std::runtime_error);
}

TEST (ObserverThread, UnwindingDoesNotWaitForIt)
{
    Recorder recorder;
    EXPECT_THROW (
        {
            render::ObserverThread thread (recorder, 2, 1024, 3);
            handOver (thread, 20000);
            throw std::logic_error ("the writer failed"); // the destructor stops the thread
        },
        std::logic_error);
}
