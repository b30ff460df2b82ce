// The recipe for a batch across machines (scripts/render-across.sh, GNU parallel running one
// kdv-render per file), run on this machine: its outputs and JSON lines are those of a batch.

#include "RenderToolFixture.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>

namespace
{
juce::MemoryBlock bytesOf (const juce::File& f)
{
    juce::MemoryBlock data;
    f.loadFileAsData (data);
    return data;
}

std::vector<nlohmann::json> jsonLines (const juce::String& text)
{
    std::vector<nlohmann::json> lines;
    for (const auto& line : juce::StringArray::fromLines (text.trimEnd()))
        lines.push_back (nlohmann::json::parse (line.toStdString(), nullptr, false)); // discarded when it does not parse
    return lines;
}

float tone (int ch, int i, double rate, double level)
{
    const double t = i / rate;
    const double swell = std::fmod (t, 0.5) < 0.25 ? 1.0 : 0.1;
    return (float) (level * swell * std::sin (2.0 * juce::MathConstants<double>::pi * (180.0 + 90.0 * ch) * t));
}

juce::String quoted (const juce::String& s) { return "'" + s.replace ("'", "'\\''") + "'"; }
} // namespace

class AcrossMachinesTest : public RenderToolTest
{
};

TEST_F (AcrossMachinesTest, OutputsAndJsonLinesMatchABatch)
{
    writeWav (file ("loud.wav"), 2, 48000.0, 96000, [] (int ch, int i) { return tone (ch, i, 48000.0, 0.95); });
    writeWav (file ("quiet voice.wav"), 1, 48000.0, 60000, [] (int ch, int i) { return tone (ch, i, 48000.0, 0.02); });
    writeAudio (file ("mix.flac"), Format::flac, 2, 44100.0, 16, 70000, [] (int ch, int i) { return tone (ch, i + 77, 44100.0, 0.5); });
    const juce::StringArray inputs { "loud.wav", "quiet voice.wav", "missing.wav", "mix.flac" };
    const juce::StringArray options { "--loudness", "-16", "--bits", "16" };

    juce::StringArray batchArgs (inputs);
    batchArgs.addArray ({ "--out-dir", "batch", "--jobs", "2", "--json" });
    batchArgs.addArray (options);
    const auto batch = render (batchArgs);
    ASSERT_EQ (batch.exitCode, 1) << batch.err; // the missing file
    const auto expected = jsonLines (batch.out);
    ASSERT_EQ (expected.size(), (size_t) inputs.size());

    // This machine as GNU parallel's ssh login ":", and plain local jobs.
    for (const juce::String how : { "--sshlogin 2/:", "--jobs 2" })
    {
        SCOPED_TRACE (how);
        const auto outDir = juce::String (how.contains ("ssh") ? "ssh" : "jobs");
        juce::String command = "cd " + quoted (dir.getFullPathName()) + " && " + quoted (KDV_RENDER_ACROSS) + " --out-dir "
                               + outDir + " --json " + outDir + ".jsonl " + how + " --render " + quoted (KDV_RENDER_TOOL);
        for (const auto& in : inputs)
            command << " " << quoted (in);
        command << " --";
        for (const auto& option : options)
            command << " " << quoted (option);
        command << " 2>" << outDir << ".err";

        const int status = std::system (command.toRawUTF8());
        ASSERT_TRUE (WIFEXITED (status));
        EXPECT_EQ (WEXITSTATUS (status), 1) << file (outDir + ".err").loadFileAsString(); // one file failed

        const auto lines = jsonLines (file (outDir + ".jsonl").loadFileAsString());
        ASSERT_EQ (lines.size(), expected.size());
        for (size_t i = 0; i < lines.size(); ++i)
        {
            ASSERT_FALSE (lines[i].is_discarded()) << "line " << i << " does not parse";
            const auto name = juce::File::createFileWithoutCheckingPath ("/" + inputs[(int) i]).getFileNameWithoutExtension() + ".wav";
            EXPECT_EQ (lines[i].value ("out", ""), (outDir + "/" + name).toStdString());

            // The same figures as the batch's line; only the output folder differs.
            auto line = lines[i], reference = expected[i];
            line.erase ("out");
            reference.erase ("out");
            EXPECT_EQ (line, reference) << line.dump();

            if (! reference.contains ("error"))
            {
                const auto written = file (outDir + "/" + name), fromBatch = file ("batch/" + name);
                ASSERT_TRUE (written.existsAsFile()) << name;
                EXPECT_TRUE (bytesOf (written) == bytesOf (fromBatch)) << name << " differs from the batch's";
            }
        }
    }
}

TEST_F (AcrossMachinesTest, InputsThatWouldWriteTheSameOutputAreRefusedBeforeAnything)
{
    file ("a").createDirectory();
    file ("b").createDirectory();
    writeWav (file ("a/take.wav"), 1, 48000.0, 4800, [] (int ch, int i) { return tone (ch, i, 48000.0, 0.5); });
    writeWav (file ("b/take.wav"), 1, 48000.0, 4800, [] (int ch, int i) { return tone (ch, i, 48000.0, 0.1); });

    const auto command = "cd " + quoted (dir.getFullPathName()) + " && " + quoted (KDV_RENDER_ACROSS)
                         + " --out-dir out --json out.jsonl --jobs 2 --render " + quoted (KDV_RENDER_TOOL)
                         + " a/take.wav b/take.wav 2>err.txt";
    const int status = std::system (command.toRawUTF8());
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 2);
    EXPECT_TRUE (file ("err.txt").loadFileAsString().contains ("would both be rendered to \"out/take.wav\""))
        << file ("err.txt").loadFileAsString();
    EXPECT_FALSE (file ("out").exists());
    EXPECT_FALSE (file ("out.jsonl").exists());
}
