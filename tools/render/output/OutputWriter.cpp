/*
 * Turns blocks of samples into an output file: WAV goes through JUCE's writer, the other
 * containers through libsndfile. Every writer handed out is wrapped in NamedFailures, so a failed
 * write becomes an output error at once. For libsndfile formats a block passes from the wrapper to
 * SndfileWriter, which interleaves it, and a failure's reason is left in the StagedFile, where the
 * wrapper reads it back for its message. Both hold that StagedFile by reference, so it must
 * outlive the writer. Ending a file has a fixed order: close libsndfile, trim Opus padding, then
 * close the descriptor.
 */
#include "output/OutputWriter.h"

#include "errors/RenderError.h"
#include "output/OpusEnd.h"
#include "output/StagedFile.h"
#include "output/WavWriter.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <cstring>
#include <unistd.h>

#include <vector>

namespace render
{
namespace
{
    // Bit depths other than 16 become 24-bit here, and the lossy containers ignore the depth.
    // createWriter takes WAV elsewhere before calling this, so the last return only completes the
    // switch.
    int sndfileFormat (const OutputFormat& format)
    {
        const int pcm = format.bits == 16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24;
        switch (format.container)
        {
            case OutputFormat::Container::flac: return SF_FORMAT_FLAC | pcm;
            case OutputFormat::Container::aiff: return SF_FORMAT_AIFF | pcm;
            case OutputFormat::Container::mp3:  return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
            case OutputFormat::Container::ogg:  return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
            case OutputFormat::Container::opus: return SF_FORMAT_OGG | SF_FORMAT_OPUS;
            case OutputFormat::Container::wav:  break;
        }
        return SF_FORMAT_WAV | pcm;
    }

    // Owns the libsndfile handle and the duplicate descriptor beneath it, and releases both in
    // finish(), which the destructor also runs.
    class SndfileWriter : public juce::AudioFormatWriter
    {
    public:
        // The base gets a null stream because libsndfile does the output itself. The
        // floating-point flag decides what JUCE hands to write(): floats for lossy formats, 32-bit
        // integers for FLAC and AIFF.
        SndfileWriter (SNDFILE* opened, int ownDescriptor, StagedFile& into, const OutputFormat& format, double rate, int channels)
            : juce::AudioFormatWriter (nullptr, format.text(), rate, (unsigned int) channels, (unsigned int) format.bits),
              file (opened), descriptor (ownDescriptor), staged (into),
              opus (format.container == OutputFormat::Container::opus)
        {
            usesFloatingPointData = format.isLossy();
        }

        ~SndfileWriter() override { finish(); }

        /** Writes the last frames and completes the headers: empty, or why that failed. */
        std::string finish()
        {
            // A null handle marks a finished file, which makes a second call, such as the
            // destructor's, harmless. No frames may be written after the first.
            if (file == nullptr)
                return {};

            // An Opus file's end as the render's (OpusEnd): silence after it, trimmed off again.
            const auto padding = opus ? OpusEnd::paddingFrames (framesWritten, sampleRate) : 0;
            // At 48 kHz, 48000 frames fill their last 960-frame packet exactly, so paddingFrames
            // gives 169 frames of silence. trimPadding later takes the same 169 off the last
            // page's position. After an earlier error nothing is added.
            if (padding > 0 && sf_error (file) == SF_ERR_NO_ERROR)
            {
                const std::vector<float> silence ((size_t) padding * numChannels, 0.0f);
                sf_writef_float (file, silence.data(), padding);
            }

            // The error has to be read before sf_close, which frees the handle; afterwards only
            // the number can be turned into text. The trim comes after the close because the last
            // Ogg page is not complete in the file until then, and it needs the descriptor still
            // open.
            const auto before = sf_error (file);
            const auto closed = sf_close (file);
            file = nullptr;
            const auto trimmed = before == SF_ERR_NO_ERROR && closed == 0 ? OpusEnd::trimPadding (descriptor, padding, sampleRate)
                                                                            : std::string();
            const auto descriptorClosed = ::close (descriptor) == 0;

            // The earliest failure is the one reported, since later ones tend to follow from it.
            if (before != SF_ERR_NO_ERROR)
                return sf_error_number (before);
            if (closed != 0)
                return sf_error_number (closed);
            if (! trimmed.empty())
                return "its end could not be trimmed: " + trimmed;
            if (! descriptorClosed)
                return std::strerror (errno);
            return {};
        }

        bool write (const int** samples, int numSamples) override
        {
            const auto channels = (int) numChannels;
            const auto count = (size_t) numSamples * (size_t) channels;
            // finish() works out the Opus padding from this total, so every frame handed over has
            // to be counted.
            framesWritten += numSamples;

            // libsndfile takes interleaved frames; integers left-justified, as JUCE hands them.
            if (usesFloatingPointData)
            {
                // JUCE passes floats through the int pointers with their bits unchanged, hence the
                // cast rather than a conversion. Each channel pointer must be non-null. In stereo,
                // frame 3 of channel 1 lands at index 3 * 2 + 1 = 7. The buffer is a member so
                // that its memory is reused between blocks.
                floats.resize (count);
                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < numSamples; ++i)
                        floats[(size_t) (i * channels + ch)] = reinterpret_cast<const float*> (samples[ch])[i];
                return noteFailure (sf_writef_float (file, floats.data(), numSamples) == numSamples);
            }

            integers.resize (count);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < numSamples; ++i)
                    integers[(size_t) (i * channels + ch)] = samples[ch][i];
            return noteFailure (sf_writef_int (file, integers.data(), numSamples) == numSamples);
        }

    private:
        bool noteFailure (bool written)
        {
            // An encoder (MP3's) may take every frame and only note that its file refused the
            // bytes. libsndfile's text for a failed write carries the system's reason.
            written = written && sf_error (file) == SF_ERR_NO_ERROR;
            if (! written)
            {
                // The prefix is 15 characters long and the text ends in a full stop, so "System
                // error : No space left on device." is noted as "No space left on device". Other
                // texts are kept whole.
                const auto text = juce::String (sf_strerror (file));
                staged.noteWriteFailure ((text.startsWith ("System error : ") ? text.substring (15).upToLastOccurrenceOf (".", false, false)
                                                                              : text).toStdString());
            }
            return written;
        }

        SNDFILE* file;
        const int descriptor; // a duplicate of the staged file's, closed here, never by libsndfile
        StagedFile& staged;
        const bool opus;
        std::int64_t framesWritten = 0;
        std::vector<float> floats;
        std::vector<int> integers;
    };

    /** Hands every write to `inner`, as it is; a failed one fails the render with the file's
        name and the system's reason, which the staged file noted. */
    class NamedFailures : public juce::AudioFormatWriter
    {
    public:
        // The base class is initialised before the members, so the writer's properties are read
        // before it is moved into `inner`. The floating-point flag must match the inner writer's,
        // or JUCE would hand over samples of the wrong kind.
        NamedFailures (std::unique_ptr<juce::AudioFormatWriter> writer, StagedFile& into)
            : juce::AudioFormatWriter (nullptr, writer->getFormatName(), writer->getSampleRate(), (unsigned int) writer->getNumChannels(),
                                       (unsigned int) writer->getBitsPerSample()),
              inner (std::move (writer)), staged (into)
        {
            usesFloatingPointData = inner->isFloatingPoint();
        }

        bool write (const int** samples, int numSamples) override
        {
            if (! inner->write (samples, numSamples))
            {
                staged.noteWriteFailure ("the write failed"); // unless a reason was noted
                failOutput ("cannot write " + staged.shownName() + ": " + staged.writeFailure());
            }
            return true;
        }

        // SndfileWriter does not override flush(), so JUCE's default answers false for its
        // formats.
        bool flush() override { return inner->flush(); }

    private:
        std::unique_ptr<juce::AudioFormatWriter> inner;
        StagedFile& staged;
    };

    std::unique_ptr<juce::AudioFormatWriter> createWriter (StagedFile& staged, const OutputFormat& format,
                                                           double sampleRate, int numChannels)
    {
        if (format.container == OutputFormat::Container::wav)
            return createWavWriter (staged.createStream(), sampleRate, numChannels, format.bits);

        SF_INFO info {};
        info.samplerate = (int) sampleRate;
        info.channels = numChannels;
        info.format = sndfileFormat (format);

        // failOutput throws, so nothing after a call to this runs; whatever is open must be
        // released before it.
        const auto fail = [&] (const char* reason)
        {
            failOutput ("cannot write a " + std::to_string (numChannels) + "-channel " + format.text().toStdString() + " at "
                        + juce::String (sampleRate, 0).toStdString() + " Hz: " + reason);
        };

        // libsndfile refuses these itself, but only after LAME has started, whose state it then
        // never frees: checked first, with libsndfile's words.
        static constexpr int mpegRates[] { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 };
        if (format.container == OutputFormat::Container::mp3
            && std::find (std::begin (mpegRates), std::end (mpegRates), info.samplerate) == std::end (mpegRates))
            fail ("Error : MPEG-1/2/2.5 only supports sample rates of 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, and 48000.");

        const auto descriptor = staged.duplicateDescriptor();
        if (descriptor < 0)
            fail ("cannot use the staged file");

        // SF_FALSE leaves the descriptor open when libsndfile closes, as the Opus trim needs. It
        // also means that a failed open leaves it to be closed here.
        auto* file = sf_open_fd (descriptor, SFM_WRITE, &info, SF_FALSE);
        if (file == nullptr)
        {
            ::close (descriptor);
            // There is no handle to ask, so the null argument fetches the error of the failed
            // open.
            fail (sf_strerror (nullptr));
        }

        if (format.container == OutputFormat::Container::mp3)
        {
            // libsndfile maps its compression level linearly onto the highest (0) to the
            // lowest (1) bit rate of the sample rate's MPEG version; LAME takes the nearest
            // standard rate.
            const auto highest = mp3HighestKbps (sampleRate), lowest = mp3LowestKbps (sampleRate);
            int mode = SF_BITRATE_MODE_CONSTANT;
            // The half keeps the mapped rate just above the one asked for, so rounding down still
            // reaches it. With 320 and 32 as the limits, 192 gives 127.5 / 288, about 0.443, which
            // maps back to 192.5. Asking for the highest gives a slightly negative level, which
            // the limit raises to 0.
            double level = juce::jlimit (0.0, 1.0, (highest - format.bitrateKbps - 0.5) / (double) (highest - lowest));
            sf_command (file, SFC_SET_BITRATE_MODE, &mode, sizeof (mode));
            sf_command (file, SFC_SET_COMPRESSION_LEVEL, &level, sizeof (level));
        }

        // From here the writer owns both the handle and the descriptor.
        return std::make_unique<SndfileWriter> (file, descriptor, staged, format, sampleRate, numChannels);
    }
}

std::unique_ptr<juce::AudioFormatWriter> createOutputWriter (StagedFile& staged, const OutputFormat& format,
                                                             double sampleRate, int numChannels)
{
    return std::make_unique<NamedFailures> (createWriter (staged, format, sampleRate, numChannels), staged);
}

// Consumes the writer: the reset destroys the wrapper and the writer inside it, which for
// libsndfile formats closes the handle and the descriptor before this returns.
void finishOutputWriter (std::unique_ptr<juce::AudioFormatWriter> writer, const juce::File& target)
{
    auto* ours = dynamic_cast<SndfileWriter*> (writer.get());
    const auto failure = ours != nullptr ? ours->finish() : std::string();
    writer.reset(); // JUCE's WAV writer completes its header here; the staged file notes a failed write

    if (! failure.empty())
        failOutput ("cannot write \"" + target.getFullPathName().toStdString() + "\": finishing the file failed (" + failure
                    + "); the output was not written");
}

} // namespace render
