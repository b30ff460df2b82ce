// Reading parameter values the way the parameters show them, and the order preset-then-set.

#include <gtest/gtest.h>

#include "app/ParameterSettings.h"
#include "errors/RenderError.h"
#include "Processor.h"

namespace
{
struct Accepted
{
    const char* key;
    const char* text;
    float plain;
};

const Accepted accepted[] {
    { "threshold", "-20", -20.0f },
    { "Threshold", "-20 dB", -20.0f },
    { "CP_THRESHOLD", "-20dB", -20.0f },
    { "threshold", "-48", -48.0f },
    { "threshold", "0 dB", 0.0f },
    { "ratio", "4:1", 4.0f },
    { "Ratio", "4", 4.0f },
    { "ratio", "20:1", 20.0f },
    { "attack", "5 ms", 5.0f },
    { "attack", "0.005 s", 5.0f },
    { "release", "1.5s", 1500.0f },
    { "knee", "6.0 dB", 6.0f },
    { "make-up", "3", 3.0f },
    { "makeup", "24 dB", 24.0f },
    { "mix", "40 %", 40.0f },
    { "Mix", "40%", 40.0f },
    { "sidechain", "Off", 0.0f },
    { "Side-chain HPF", "80 Hz", 80.0f },
    { "side-chain hpf", "0.1 kHz", 100.0f },
    { "colour", "tape", 2.0f },
    { "color", "Warm", 1.0f },
    { "cp_color", "CLEAN", 0.0f },
    { "auto", "on", 1.0f },
    { "Auto make-up", "off", 0.0f },
    { "automakeup", "false", 0.0f },
    { "output", "-12", -12.0f },
    { "Output", "+12 dB", 12.0f },
};

TEST (RenderSettings, ReadsValuesInThePlainUnitsTheParameterShows)
{
    cp::Processor processor;

    for (const auto& c : accepted)
    {
        SCOPED_TRACE (std::string (c.key) + " = " + c.text);
        auto& parameter = render::findParameter (processor, c.key);
        const auto plain = render::parseParameterValue (parameter, c.text);
        EXPECT_FLOAT_EQ (plain, c.plain);

        // A host's text entry reads the same text the same way.
        EXPECT_EQ (parameter.getValueForText (c.text), parameter.convertTo0to1 (plain));
    }
}

struct Rejected
{
    const char* key;
    const char* text;
    const char* messagePart;
};

const Rejected rejected[] {
    { "threshold", "1", "-48.0 dB to 0.0 dB" },
    { "threshold", "-48.5", "out of range" },
    { "ratio", "0.5:1", "1.0:1 to 20.0:1" },
    { "attack", "200ms", "1.0 ms to 100 ms" },
    { "release", "2 s", "20 ms to 1500 ms" },
    { "mix", "abc", "not a number" },
    { "mix", "", "not a number" },
    { "threshold", "nan", "not a number" },
    { "threshold", "-inf", "not a number" },
    { "threshold", "-0x10", "not a number" },
    { "threshold", "-20 Hz", "wrong unit" },
    { "sidechain", "400 Hz", "0 (Off) to 300 Hz" },
    { "colour", "Tapey", "Clean, Warm, Tape" },
    { "colour", "3", "Clean, Warm, Tape" },
    { "auto", "maybe", "neither on nor off" },
};

TEST (RenderSettings, RefusesValuesItCannotReadOrThatAreOutOfRangeAndGivesTheRange)
{
    cp::Processor processor;

    for (const auto& c : rejected)
    {
        SCOPED_TRACE (std::string (c.key) + " = " + c.text);
        auto& parameter = render::findParameter (processor, c.key);

        try
        {
            render::parseParameterValue (parameter, c.text);
            ADD_FAILURE() << "accepted";
        }
        catch (const render::RenderError& e)
        {
            EXPECT_EQ (e.kind, render::RenderError::Kind::usage);
            EXPECT_NE (std::string (e.what()).find (c.messagePart), std::string::npos) << e.what();
        }
    }
}

TEST (RenderSettings, PresetComesFirstAndSetsGoOnTop)
{
    cp::Processor processor;
    const auto described = render::applySettings (processor, "Vocal: upfront", { "threshold=-30", "Release=1.2 s" });

    const auto value = [&] (const char* id) { return processor.apvts.getRawParameterValue (id)->load(); };

    EXPECT_FLOAT_EQ (value ("cp_threshold"), -30.0f); // preset says -26
    EXPECT_FLOAT_EQ (value ("cp_release"), 1200.0f);  // preset says 90
    EXPECT_FLOAT_EQ (value ("cp_ratio"), 4.0f);       // from the preset
    EXPECT_FLOAT_EQ (value ("cp_color"), 1.0f);       // Warm, from the preset
    EXPECT_EQ (processor.presetName(), "Vocal: upfront");
    EXPECT_TRUE (described.contains ("Vocal: upfront") && described.contains ("-30.0 dB")) << described;
}

TEST (RenderSettings, ValuesSnapToTheParameterInterval)
{
    cp::Processor processor;
    render::applySettings (processor, {}, { "threshold=-20.04", "release=150.4 ms" });

    EXPECT_NEAR (processor.apvts.getRawParameterValue ("cp_threshold")->load(), -20.0f, 1.0e-4f);
    EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue ("cp_release")->load(), 150.0f);
}

} // namespace
