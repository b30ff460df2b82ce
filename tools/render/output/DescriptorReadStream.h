#pragma once

#include <juce_core/juce_core.h>

namespace render
{

/** Reads a file through a descriptor it does not own, with pread, so its position is its own
    (a staged file read back while its writer's stream exists; a spooled standard input). */
class DescriptorReadStream : public juce::InputStream
{
public:
    explicit DescriptorReadStream (int fd) : descriptor (fd) {}

    juce::int64 getTotalLength() override;
    bool isExhausted() override { return position >= getTotalLength(); }
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;
    int read (void* destination, int maxBytes) override;

private:
    const int descriptor;
    juce::int64 position = 0;
};

} // namespace render
