#pragma once

#include <juce_core/juce_core.h>

namespace render
{

/** OUT given as "-": the render is written, staged and complete, into a private directory
    (mode 0700, made for this run) and only then copied to standard output, so a failed
    render sends nothing and every format can go back to fill in its header. The directory
    goes with this object. Throws an output error when it cannot be made. */
class StandardOutput
{
public:
    explicit StandardOutput (const juce::String& extension);
    ~StandardOutput();

    /** Where the render is written. */
    const juce::File& file() const noexcept { return staged; }

    /** Copies the finished file to standard output; throws an output error when it cannot. */
    void send() const;

private:
    juce::File directory, staged;

    JUCE_DECLARE_NON_COPYABLE (StandardOutput)
};

} // namespace render
