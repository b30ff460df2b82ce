// libFuzzer target: whatever a project file holds, restoring it must not crash, must leave
// every parameter legal and the audio finite, and the state saved afterwards must restore to
// the same values and name.

#include "StateInputs.h"

#include <cstdio>
#include <cstdlib>

namespace
{
[[noreturn]] void fail (const char* what, const std::string& detail)
{
    std::fprintf (stderr, "state fuzzer: %s %s\n", what, detail.c_str());
    std::abort();
}

// Built once and kept: a processor per input would spend the run constructing processors.
// Every restore replaces the whole state, so one input does not leak into the next.
struct Fixture
{
    cp::Processor restored, copy;
    juce::AudioBuffer<float> audio { 2, 64 };
    juce::MidiBuffer midi;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    static auto* fixture = new Fixture();
    auto& f = *fixture;

    kdvstate::restore (f.restored, kdvstate::decodeFuzzInput (data, size));

    if (const auto problems = kdvstate::rangeViolations (f.restored); ! problems.empty())
        fail ("parameter outside its range:", problems);

    const auto saved = kdvstate::save (f.restored);
    kdvstate::restore (f.copy, saved);

    if (kdvstate::values (f.copy) != kdvstate::values (f.restored))
        fail ("saved state restores to other values", "");

    if (f.copy.presetName() != f.restored.presetName())
        fail ("saved state restores to another name:", f.restored.presetName().toStdString());

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < f.audio.getNumSamples(); ++i)
            f.audio.setSample (ch, i, (i & 8) != 0 ? 0.9f : -0.9f);

    f.restored.processBlock (f.audio, f.midi);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < f.audio.getNumSamples(); ++i)
            if (! std::isfinite (f.audio.getSample (ch, i)))
                fail ("non-finite output after restore", "");

    return 0;
}
