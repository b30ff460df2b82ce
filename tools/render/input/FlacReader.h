#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <string>
#include <vector>

namespace render
{

/** A FLAC reader on libFLAC's stream decoder that reports damage instead of concealing it,
    as `flac -t` does: a decoding error (lost sync, a bad frame header, a CRC mismatch), frames
    missing from the sequence, a stream that ends before the total its STREAMINFO announces,
    and, once every sample has been decoded in order, an MD5 signature that does not match
    the audio (when STREAMINFO carries one). After damage, readSamples returns false and
    damage() says what was found; samples it could not deliver are zeros.

    Seeking is allowed but ends the MD5 check (libFLAC cannot check a stream it did not
    decode whole); verifiedToEnd() tells whether it ran. */
class FlacReader : public juce::AudioFormatReader
{
public:
    /** Takes ownership of `in`, as every AudioFormatReader does. Reads the metadata, and for
        a stream whose STREAMINFO gives no length, decodes it once to count the samples. */
    explicit FlacReader (juce::InputStream* in);
    ~FlacReader() override;

    /** The stream has a FLAC STREAMINFO header and a decoder could be set up for it. */
    bool isValid() const noexcept { return valid; }

    /** Empty while the stream decodes cleanly; otherwise the first problem, in words for
        "cannot read X: ..." (it mentions the time in the audio where it was found). */
    const std::string& damage() const noexcept { return damageText; }

    /** STREAMINFO carries an MD5 signature (not all zero). */
    bool hasSignature() const noexcept { return signatureSet; }

    /** Every sample was decoded in order from the first, and the MD5 signature, when set, matched. */
    bool verifiedToEnd() const noexcept { return verified; }

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

private:
    struct Callbacks;
    struct DecoderDeleter { void operator() (void* d) const; };

    bool startDecoder();
    bool decodeNextFrame();
    void seekTo (juce::int64 sample);
    void reportError (juce::int64 before);
    void finishStream();
    void noteDamage (const std::string& what, juce::int64 atSample);
    std::string timeText (juce::int64 sample) const;

    std::unique_ptr<void, DecoderDeleter> decoder; // FLAC__StreamDecoder
    bool valid = false, haveStreamInfo = false, signatureSet = false, verified = false;
    bool scanning = false, inOrderFromStart = true, finished = false;
    bool probing = false, frameAfterError = false;
    int maxBlockSize = 0;
    std::string damageText;

    std::vector<std::vector<int>> reservoir; // the last decoded frame, left-justified as AudioFormatReader wants
    juce::int64 bufferStart = 0, bufferLength = 0;
    juce::int64 nextDecoded = 0;             // sample number the next decoded frame should start at
    int pendingError = -1;                   // the first error status from libFLAC's callback
    int errorCount = 0;

    JUCE_DECLARE_NON_COPYABLE (FlacReader)
};

} // namespace render
