#include "EditorFixture.h"

#include "EditorSnapshot.h"

#include <set>

namespace
{
juce::File outputDir()
{
    return juce::File (KDV_EDITOR_TEST_OUTPUT_DIR);
}

struct ToolRun
{
    int exitCode = -1;
    juce::String output;
};

ToolRun runSnapshotTool (const juce::StringArray& args)
{
    juce::StringArray command { KDV_SNAPSHOT_TOOL };
    command.addArray (args);

    juce::ChildProcess process;
    ToolRun run;

    if (! process.start (command))
        return run;

    run.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (30000);
    run.exitCode = (int) process.getExitCode();
    return run;
}

// Distinct colours on a coarse grid: a blank or single-colour picture has one or two.
size_t distinctColours (const juce::Image& image)
{
    std::set<juce::uint32> colours;

    for (int y = 0; y < image.getHeight(); y += 7)
        for (int x = 0; x < image.getWidth(); x += 7)
            colours.insert (image.getPixelAt (x, y).getARGB());

    return colours.size();
}

TEST (EditorSnapshot, CommandWritesThePanelAtOneAndTwoTimesScale)
{
    struct Case
    {
        juce::StringArray extraArgs;
        const char* file;
        int width, height;
    };

    const Case cases[] {
        { {}, "editor-1x.png", 900, 470 },
        { { "--scale", "2", "--preset", "Drum bus: parallel smash" }, "editor-2x.png", 1800, 940 },
    };

    for (const auto& c : cases)
    {
        const auto file = outputDir().getChildFile (c.file);
        file.deleteFile();

        juce::StringArray args { file.getFullPathName() };
        args.addArray (c.extraArgs);
        const auto run = runSnapshotTool (args);

        ASSERT_EQ (run.exitCode, 0) << run.output;
        ASSERT_TRUE (file.existsAsFile()) << c.file;

        const auto image = juce::ImageFileFormat::loadFrom (file);
        ASSERT_TRUE (image.isValid()) << c.file;
        EXPECT_EQ (image.getWidth(), c.width);
        EXPECT_EQ (image.getHeight(), c.height);
        EXPECT_GT (distinctColours (image), 200u) << c.file;

        // The audio pushed through moved the meters: the IN bar's lowest segment is lit green.
        const float s = (float) c.width / 900.0f;
        const auto segment = image.getPixelAt (juce::roundToInt (295.0f * s), juce::roundToInt (242.0f * s));
        EXPECT_GT (segment.getGreen(), 180) << c.file;
        EXPECT_GT (segment.getGreen(), segment.getBlue() + 40) << c.file;
    }
}

TEST (EditorSnapshot, CommandRefusesAnUnknownPreset)
{
    const auto file = outputDir().getChildFile ("never.png");
    file.deleteFile();

    const auto run = runSnapshotTool ({ file.getFullPathName(), "--preset", "No such preset" });

    EXPECT_EQ (run.exitCode, 2);
    EXPECT_TRUE (run.output.contains ("Kick: punch")) << "it lists the presets";
    EXPECT_FALSE (file.exists());
}

TEST (EditorSnapshot, RenderShowsTheProcessorsPresetAndMeters)
{
    cp::Processor processor;
    processor.loadPreset (9);
    processor.gainReductionDb = -6.0f;

    cp::SnapshotOptions options;
    options.beforeTick = [&] { processor.inputLevelDb = -12.0f; };

    const auto image = cp::renderEditor (processor, options);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 900);
    EXPECT_EQ (image.getHeight(), 470);

    // Same pixels as painting an editor that was driven the same way.
    cp::Editor editor (processor);
    editor.stopTimer();

    for (int i = 0; i < options.ticks; ++i)
    {
        processor.inputLevelDb = -12.0f;
        editor.timerCallback();
    }

    const auto direct = editor.createComponentSnapshot (editor.getLocalBounds());
    int differing = 0;

    for (int y = 0; y < 470; ++y)
        for (int x = 0; x < 900; ++x)
            differing += image.getPixelAt (x, y) != direct.getPixelAt (x, y) ? 1 : 0;

    EXPECT_EQ (differing, 0);
    EXPECT_NEAR (edtest::Access::vuMeter (editor).needleDb, -6.0f, 0.2f);
}
} // namespace
