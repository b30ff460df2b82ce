// Writes the state fuzzer's seed corpus into the folder given: real saved states, each once as
// XML text and once as a raw block (the fuzzer's two input forms), and the inputs that once
// broke a restore.

#include "StateInputs.h"

#include <cstdio>
#include <vector>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }

    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    if (! folder.createDirectory())
        return 1;

    std::vector<juce::MemoryBlock> inputs;
    for (const auto& state : kdvstate::realStates())
    {
        inputs.push_back (kdvstate::encodeAsText (state));
        inputs.push_back (kdvstate::encodeAsRaw (state));
    }

    for (const auto& input : kdvstate::regressionInputs())
        inputs.push_back (input);

    int written = 0;
    for (const auto& input : inputs)
    {
        const auto file = folder.getChildFile ("seed-" + juce::String (written++).paddedLeft ('0', 3));
        if (! file.replaceWithData (input.getData(), input.getSize()))
            return 1;
    }

    std::printf ("%d seeds in %s\n", written, folder.getFullPathName().toRawUTF8());
    return 0;
}
