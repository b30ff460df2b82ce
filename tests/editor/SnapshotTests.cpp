#include "EditorFixture.h"

#include "EditorSnapshot.h"

namespace
{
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
