// Names come out as they went in: a path that is not ASCII shows its very characters in
// every message, the batch table and every JSON string, whether its file failed or not.

#include "RenderToolFixture.h"

#include <cmath>

namespace
{
const juce::String guest = juce::CharPointer_UTF8 ("Remote guest \xe2\x80\x93 Zo\xc3\xab.wav");      // an en dash and an e with diaeresis
const juce::String broken = juce::CharPointer_UTF8 ("\xc3\x9c" "berspielt \xe2\x80\x93 \xe6\x9d\xb1.wav"); // a U with diaeresis and a CJK sign

TEST_F (RenderToolTest, NonAsciiNamesAreShownExactlyInMessagesTableAndJson)
{
    writeWav (file (guest), 2, 48000.0, 48000, [] (int ch, int i) { return 0.95f * (float) std::sin (0.02 * i + ch); });
    file (broken).replaceWithText ("not audio at all");

    const auto brokenMessage = "kdv-render: error: cannot read \"" + broken + "\": not a valid WAV file";

    const auto table = render ({ guest, broken, "--out-dir", "out", "--set", "output=12" });
    EXPECT_EQ (table.exitCode, 1);
    ASSERT_EQ (table.errLines ("error").size(), 1) << table.err;
    EXPECT_TRUE (table.errLines ("error")[0].startsWith (brokenMessage)) << table.err;
    EXPECT_TRUE (table.errLines ("warning")[0].startsWith ("kdv-render: warning: \"out/" + guest + "\": ")) << table.err;
    EXPECT_TRUE (table.out.contains ("  " + guest + "  ")) << table.out;
    EXPECT_TRUE (table.out.contains ("  " + broken + "  ")) << table.out;
    EXPECT_TRUE (table.out.contains ("cannot read \"" + broken + "\"")) << table.out;

    const auto json = render ({ guest, broken, "--out-dir", "json", "--json" });
    EXPECT_EQ (json.exitCode, 1);
    EXPECT_TRUE (json.errLines ("error")[0].startsWith (brokenMessage)) << json.err;
    const auto lines = juce::StringArray::fromLines (json.out.trim());
    ASSERT_EQ (lines.size(), 2) << json.out;
    juce::var ok, failed;
    ASSERT_TRUE (juce::JSON::parse (lines[0], ok).wasOk() && juce::JSON::parse (lines[1], failed).wasOk()) << json.out;
    EXPECT_EQ (ok["file"].toString(), guest);
    EXPECT_EQ (ok["out"].toString(), "json/" + guest);
    EXPECT_EQ (failed["file"].toString(), broken);
    EXPECT_TRUE (failed["error"].toString().startsWith ("cannot read \"" + broken + "\"")) << json.out;

    // One file: its JSON error too.
    const auto single = render ({ broken, "single.wav", "--json" });
    EXPECT_EQ (single.exitCode, 1);
    juce::var one;
    ASSERT_TRUE (juce::JSON::parse (single.out.trim(), one).wasOk()) << single.out;
    EXPECT_TRUE (one["error"].toString().startsWith ("cannot read \"" + broken + "\"")) << single.out;
}
} // namespace
