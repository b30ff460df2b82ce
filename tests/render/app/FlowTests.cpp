// The single-file and batch flows called in this process, as main() calls them: what they
// print goes to the streams they are given, and an interrupt comes through their flag. The
// same flows run through the executable in the other tests; these reach what a child process
// hides (the exact moment of an interrupt, and the threads under ThreadSanitizer).

#include "RenderToolFixture.h"

#include "app/Command.h"
#include "errors/RenderError.h"

#include <atomic>
#include <cmath>
#include <sstream>

namespace
{
// Bursts at two levels, so the compressor acts and releases.
float bursts (int ch, int i)
{
    const double t = i / 48000.0;
    const double amplitude = std::fmod (t, 0.4) < 0.2 ? 0.7 : 0.05;
    return (float) (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * (220.0 + 110.0 * ch) * t));
}

juce::MemoryBlock bytesOf (const juce::File& f)
{
    juce::MemoryBlock data;
    f.loadFileAsData (data);
    return data;
}

// The JSON lines a flow printed, parsed.
std::vector<juce::var> jsonLines (const std::string& text)
{
    std::vector<juce::var> objects;
    for (const auto& line : juce::StringArray::fromLines (juce::String (text).trimEnd()))
    {
        juce::var object;
        EXPECT_TRUE (juce::JSON::parse (line, object).wasOk()) << line;
        objects.push_back (object);
    }
    return objects;
}

// The error lines a flow printed (clip warnings left out).
juce::StringArray errorLines (const std::string& text)
{
    juce::StringArray lines;
    for (const auto& line : juce::StringArray::fromLines (juce::String (text).trimEnd()))
        if (line.startsWith ("kdv-render: error: "))
            lines.add (line);
    return lines;
}

// Raises `flag` once a whole line has been printed: interrupts a batch right after the report
// of its first file, at a known point rather than after a guessed delay.
class InterruptAfterFirstLine : public std::stringbuf
{
public:
    explicit InterruptAfterFirstLine (std::atomic<bool>& f) : flag (f) {}

protected:
    int sync() override
    {
        if (str().find ('\n') != std::string::npos)
            flag = true;
        return std::stringbuf::sync();
    }

private:
    std::atomic<bool>& flag;
};

class FlowTest : public RenderToolTest
{
protected:
    juce::String path (const juce::String& name) const { return file (name).getFullPathName(); }

    int run (const juce::StringArray& args)
    {
        return render::runCommand (args, { out, err, &cancel, false });
    }

    std::ostringstream out, err;
    std::atomic<bool> cancel { false };
};

TEST_F (FlowTest, SingleFileAndBatchGiveTheSameOutputAndFigures)
{
    writeWav (file ("a.wav"), 2, 48000.0, 96000, bursts);

    ASSERT_EQ (run ({ path ("a.wav"), path ("single.wav"), "--preset", "Vocal: upfront", "--json" }), 0) << err.str();
    ASSERT_EQ (run ({ path ("a.wav"), "--out-dir", path ("batch"), "--preset", "Vocal: upfront", "--json" }), 0) << err.str();
    EXPECT_EQ (err.str(), "");

    const auto objects = jsonLines (out.str());
    ASSERT_EQ (objects.size(), 2u) << out.str();
    EXPECT_EQ (objects[0]["out"].toString(), path ("single.wav"));
    EXPECT_EQ (objects[1]["out"].toString(), path ("batch") + "/a.wav");

    for (const auto* key : { "input", "output", "gain_reduction" })
        EXPECT_EQ (juce::JSON::toString (objects[0][key], true), juce::JSON::toString (objects[1][key], true)) << key;

    EXPECT_GT ((double) objects[0]["gain_reduction"]["max_db"], 1.0);
    EXPECT_TRUE (bytesOf (file ("single.wav")) == bytesOf (file ("batch/a.wav")));
}

TEST_F (FlowTest, SingleFileInterruptedReportsItAndLeavesThePreviousOutput)
{
    writeWav (file ("a.wav"), 2, 48000.0, 48000, bursts);
    file ("out.wav").replaceWithText ("previous render");
    cancel = true;

    try
    {
        run ({ path ("a.wav"), path ("out.wav"), "--json", "--overwrite" });
        FAIL() << "an interrupted render returned";
    }
    catch (const render::RenderError& e)
    {
        EXPECT_EQ (e.kind, render::RenderError::Kind::interrupted) << e.what();
        EXPECT_EQ (e.exitCode(), 130);
    }

    const auto objects = jsonLines (out.str());
    ASSERT_EQ (objects.size(), 1u) << out.str();
    EXPECT_TRUE (objects[0]["error"].toString().contains ("interrupted")) << out.str();
    EXPECT_EQ (file ("out.wav").loadFileAsString(), "previous render");
    EXPECT_TRUE (leftovers().isEmpty()) << leftovers().joinIntoString (", ").toStdString();
}

TEST_F (FlowTest, BatchWithTwoJobsReportsTheDamagedFileAloneAndRendersTheOthers)
{
    writeWav (file ("a.wav"), 2, 48000.0, 72000, bursts);
    writeWav (file ("b.wav"), 1, 44100.0, 50000, bursts);
    writeWav (file ("c.wav"), 2, 48000.0, 30000, bursts);
    file ("bad.wav").replaceWithText ("RIFF, but nothing a WAV reader could take for audio");

    EXPECT_EQ (run ({ path ("a.wav"), path ("bad.wav"), path ("b.wav"), path ("c.wav"), "--out-dir", path ("out"),
                      "--jobs", "2", "--json" }), 1);

    const auto errors = errorLines (err.str());
    ASSERT_EQ (errors.size(), 1) << err.str();
    EXPECT_TRUE (errors[0].contains ("bad.wav")) << err.str();

    const auto objects = jsonLines (out.str());
    ASSERT_EQ (objects.size(), 4u) << out.str();
    const char* names[] { "a", "bad", "b", "c" };
    for (size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (names[i]);
        EXPECT_EQ (objects[i]["file"].toString(), path (juce::String (names[i]) + ".wav"));
        EXPECT_EQ (objects[i].hasProperty ("error"), i == 1);
        EXPECT_EQ (file ("out/" + juce::String (names[i]) + ".wav").existsAsFile(), i != 1);
    }
    EXPECT_TRUE (leftovers().isEmpty()) << leftovers().joinIntoString (", ").toStdString();
}

TEST_F (FlowTest, BatchInterruptedAfterItsFirstFileKeepsThatFileAndWritesNoOther)
{
    // A short first file; the later ones, in one-sample blocks, take far longer than the
    // report of the first needs to arrive, so the interrupt always finds them unfinished.
    writeWav (file ("a.wav"), 2, 48000.0, 4800, bursts);
    writeWav (file ("b.wav"), 2, 48000.0, 480000, bursts);
    writeWav (file ("c.wav"), 2, 48000.0, 480000, bursts);

    InterruptAfterFirstLine interrupting (cancel);
    std::ostream interruptingOut (&interrupting);

    const auto status = render::runCommand ({ path ("a.wav"), path ("b.wav"), path ("c.wav"), "--out-dir", path ("out"),
                                              "--jobs", "1", "--block", "1", "--json" },
                                            { interruptingOut, err, &cancel, false });
    EXPECT_EQ (status, 130);

    const auto objects = jsonLines (interrupting.str());
    ASSERT_GE (objects.size(), 1u);
    EXPECT_EQ (objects[0]["file"].toString(), path ("a.wav"));
    EXPECT_FALSE (objects[0].hasProperty ("error")) << interrupting.str();

    EXPECT_TRUE (file ("out/a.wav").existsAsFile());
    EXPECT_FALSE (file ("out/b.wav").exists());
    EXPECT_FALSE (file ("out/c.wav").exists());
    EXPECT_TRUE (leftovers().isEmpty()) << leftovers().joinIntoString (", ").toStdString();

    const auto errors = errorLines (err.str());
    ASSERT_EQ (errors.size(), 1) << err.str();
    EXPECT_TRUE (errors[0].contains ("interrupted")) << err.str();
}


// A bit rate the input's rate cannot take in an MP3 is refused before the loudness finish's
// first pass: an interrupt raised before the render would end that pass at once, so the
// refusal shows it came first.
TEST_F (FlowTest, AnMp3BitRateTheRateCannotTakeIsRefusedBeforeTheFirstPass)
{
    writeWav (file ("a.wav"), 2, 22050.0, 9600, bursts);
    cancel = true;

    try
    {
        run ({ path ("a.wav"), path ("out.mp3"), "--loudness", "-16", "--bitrate", "320" });
        FAIL() << "a 320 kb/s MP3 at 22050 Hz was written";
    }
    catch (const render::RenderError& e)
    {
        EXPECT_EQ (e.kind, render::RenderError::Kind::output) << e.what();
        EXPECT_TRUE (juce::String (e.what()).startsWith ("cannot write an MP3 of 320 kb/s at 22050 Hz: ")) << e.what();
    }

    EXPECT_FALSE (file ("out.mp3").exists());
    EXPECT_TRUE (leftovers().isEmpty()) << leftovers().joinIntoString (", ").toStdString();
}
} // namespace
