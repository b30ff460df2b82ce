/*
 * Opens an audio file or stream by its content and reads blocks of samples from it, reporting
 * trouble as input errors. openStream offers the stream to the WAV/AIFF check, libsndfile,
 * libavformat and FLAC in that order, and the reader it gets may then be wrapped to pick channels
 * or mix to mono. Plain pointers to the watched stream and the inner reader are kept beside the
 * owning formatReader, so that damage can still be asked for through the wrappers. read asks when
 * a block fails, and finishReading asks once more after the last one.
 */
#include "input/InputAudio.h"

#include "errors/RenderError.h"
#include "input/ChannelPick.h"
#include "input/DecodedReader.h"
#include "input/DemoSignal.h"
#include "input/FlacReader.h"
#include "input/MonoMix.h"
#include "input/PcmStructure.h"
#include "input/SndfileReader.h"
#include "input/StreamedWav.h"
#include "input/WavSamples.h"

#include <algorithm>
#include <string>

namespace render
{

/** Forwards a file stream and notes when a read comes back short: for an uncompressed file
    the reader only asks for data its header announced, so a short read means a cut-off file. */
class WatchedInputStream : public juce::InputStream
{
public:
    explicit WatchedInputStream (std::unique_ptr<juce::InputStream> s) : source (std::move (s)) {}

    juce::int64 getTotalLength() override            { return source->getTotalLength(); }
    bool isExhausted() override                      { return source->isExhausted(); }
    juce::int64 getPosition() override               { return source->getPosition(); }
    bool setPosition (juce::int64 pos) override      { return source->setPosition (pos); }

    int read (void* dest, int numBytes) override
    {
        const auto got = source->read (dest, numBytes);
        // The flag is sticky: later full reads don't clear it, so one check after a block covers
        // all the reads made for it.
        if (got < numBytes)
            shortRead = true;
        return got;
    }

    bool shortRead = false;

private:
    std::unique_ptr<juce::InputStream> source;
};

namespace
{
    std::string quotedPath (const juce::String& s) { return ("\"" + s + "\"").toStdString(); }

    bool isUncompressed (const juce::AudioFormatReader& r)
    {
        return r.getFormatName().startsWith ("WAV") || r.getFormatName().startsWith ("AIFF");
    }

    bool knownExtension (const juce::String& extension)
    {
        // The true ignores case. The list only words the error for a file no reader took; it
        // doesn't choose the reader.
        return juce::StringArray { ".wav", ".wave", ".bwf", ".aif", ".aiff", ".aifc", ".flac",
                                   ".m4a", ".mp4", ".mov", ".mkv", ".webm", ".aac" }.contains (extension, true);
    }
}

// Defaulted here, where the types the members own are complete. The plain pointers survive a move
// because the objects they point to stay where they are on the heap.
InputAudio::InputAudio (InputAudio&&) noexcept = default;
InputAudio& InputAudio::operator= (InputAudio&&) noexcept = default;
InputAudio::~InputAudio() = default;

bool InputAudio::dataEndedEarly() const
{
    return watched != nullptr && watched->shortRead;
}

void InputAudio::read (juce::AudioBuffer<float>& buffer, int numFrames, juce::int64 position)
{
    // Gives the start of the block being read, not the exact spot of the fault: position 66150 at
    // 44100 Hz is "1.50 s".
    const auto where = [&] { return juce::String ((double) position / formatReader->sampleRate, 2).toStdString() + " s"; };

    // The direct WAV path needs a buffer with as many channels as the file. Otherwise JUCE's read
    // maps them: with the right channel switched off for a mono file, it copies the one channel
    // into both sides of a stereo buffer.
    const bool read = wav != nullptr && buffer.getNumChannels() == (int) formatReader->numChannels
                          ? wav->read (buffer, numFrames, position)
                          : formatReader->read (&buffer, 0, numFrames, position, true, formatReader->numChannels > 1);
    if (! read)
    {
        throwIfDamaged(); // a reader that found damage says which
        failInput ("cannot read \"" + displayName.toStdString() + "\": decoding failed at " + where());
    }

    // Checked even after a successful read, because JUCE's WAV and AIFF readers fill missing data
    // with zeros and still return true.
    if (dataEndedEarly())
        failInput ("cannot read \"" + displayName.toStdString() + "\": the file is cut off near " + where()
                   + ", before the end its header announces");
}

void InputAudio::finishReading()
{
    // A FLAC signature can be compared only after the last sample, so damage is asked for again
    // when no further block is due.
    throwIfDamaged();
}

InputAudio InputAudio::openFile (const juce::File& file, const juce::String& shownAs, const std::vector<int>& channels,
                                 PickNotHeld notHeld)
{
    // Messages name the file as the user typed it, when we know that.
    const auto name = shownAs.isNotEmpty() ? shownAs : file.getFullPathName();
    const auto path = quotedPath (name);

    // Tested first because existsAsFile is false for a directory too, which would then be reported
    // as missing.
    if (file.isDirectory())
        failInput ("cannot read " + path + ": it is a directory");

    if (! file.existsAsFile())
        failInput ("cannot read " + path + ": no such file");

    auto stream = std::make_unique<juce::FileInputStream> (file);

    if (stream->failedToOpen())
        failInput ("cannot read " + path + ": " + stream->getStatus().getErrorMessage().toStdString());

    auto input = openStream (std::move (stream), name, file.getFileExtension(), channels, notHeld);
    input.file = file;
    return input;
}

InputAudio InputAudio::openStream (std::unique_ptr<juce::InputStream> stream, const juce::String& name, const juce::String& extension,
                                    const std::vector<int>& requestedChannels, PickNotHeld notHeld)
{
    const auto path = quotedPath (name);

    // Only a length of exactly 0 is refused; JUCE streams return -1 when they don't know theirs.
    if (stream->getTotalLength() == 0)
        failInput ("cannot read " + path + ": the file is empty");

    auto channels = requestedChannels;
    bool pickLeftOut = false;
    // Changes channels and pickLeftOut as well as refusing. Channel numbers count from 0: asking
    // for {2} of a stereo file lacks a channel, so takeWhole drops the pick and reads both, while
    // otherwise the error names channel 3. A file with more than two channels can't fall back this
    // way, since it can't be rendered whole. A second call with the same layout changes nothing
    // more.
    const auto refuseLayout = [&] (juce::int64 fileChannels, double rate)
    {
        const auto lacking = std::any_of (channels.begin(), channels.end(), [&] (int c) { return c >= fileChannels; });
        if (lacking && fileChannels <= 2 && notHeld == PickNotHeld::takeWhole)
        {
            channels.clear();
            pickLeftOut = true;
        }

        if (fileChannels > 2 && channels.empty())
            failInput ("cannot render " + path + ": it has " + std::to_string (fileChannels)
                       + " channels; kdv-render renders mono and stereo files only: pick one or two with --channels, e.g. --channels 1,2");

        for (const auto c : channels)
            if (c >= fileChannels)
                failInput ("cannot render channel " + std::to_string (c + 1) + " of " + path + ": it has "
                           + std::to_string (fileChannels) + (fileChannels == 1 ? " channel" : " channels"));

        if (rate < 8000.0 || rate > 384000.0)
            failInput ("cannot render " + path + ": sample rate " + juce::String (rate, 0).toStdString()
                       + " Hz is outside 8000 to 384000 Hz");
    };

    // WAV and AIFF are checked chunk by chunk before JUCE's readers see them: those readers
    // would otherwise find no audio, or the wrong audio, in a damaged file and say nothing.
    const auto structure = checkPcmStructure (*stream);
    // The check moved the read position, and the readers below expect the start of the file.
    stream->setPosition (0);

    std::unique_ptr<juce::AudioFormatReader> reader;
    WatchedInputStream* watched = nullptr;
    FlacReader* flac = nullptr;
    bool throughLibsndfile = false; // MP3, Ogg Vorbis, Opus, W64, RF64, CAF, and what libavformat reads

    if (structure.applies)
    {
        if (! structure.problem.empty())
            failInput ("cannot read " + path + ": " + structure.problem);

        // Runs before a reader is made, so an unsupported channel count or rate gets its own
        // message rather than a failure from JUCE.
        refuseLayout (structure.layout.numChannels, structure.layout.sampleRate);

        if (structure.layout.streamedDataAt >= 0)
            stream = withUnknownSizes (std::move (stream), structure.layout.streamedDataAt);

        auto watchedStream = std::make_unique<WatchedInputStream> (std::move (stream));
        // Taken before ownership passes to the reader. If createReaderFor fails, it deletes the
        // stream because of the true argument and this pointer dangles, but the null reader ends
        // in an error below before the pointer is used.
        watched = watchedStream.get();
        std::unique_ptr<juce::AudioFormat> format;
        if (structure.layout.isAiff)
            format = std::make_unique<juce::AiffAudioFormat>();
        else
            format = std::make_unique<juce::WavAudioFormat>();

        reader.reset (format->createReaderFor (watchedStream.release(), true));

        // Its header cannot say how long a streamed file is; the check counted the frames.
        if (reader != nullptr && structure.layout.streamedDataAt >= 0)
            reader->lengthInSamples = structure.layout.numFrames;

        // The file was judged by the layout from the check, so JUCE's reader must have understood
        // the header the same way.
        if (reader != nullptr)
            if (const auto mismatch = layoutMismatch (structure.layout, *reader); ! mismatch.empty())
                failInput ("cannot read " + path + ": its header is inconsistent (" + mismatch + ")");
    }
    else if (std::string damage; auto decoded = openSndfileReader (stream, damage))
    {
        reader = std::move (decoded);
        throughLibsndfile = true;
    }
    else if (! damage.empty())
    {
        failInput ("cannot read " + path + ": " + damage);
    }
    else if (const auto contained = containedAudioFormatOf (*stream, damage); contained.isNotEmpty() || ! damage.empty())
    {
        // Whatever else libavformat reads (M4A, the sound of a video), by content, after
        // every reader above has declined the file; FLAC, which it recognises, is left below.
        if (damage.empty())
            reader = openDecodedReader (stream, contained, damage);
        // A recognised format without a reader is an error here, not a reason to try FLAC; the
        // general wording serves when no reason was given.
        if (reader == nullptr)
            failInput ("cannot read " + path + ": " + (damage.empty() ? "the file is damaged (its " + contained.toStdString() + " audio cannot be decoded)" : damage));
        throughLibsndfile = true;
    }
    else
    {
        // Last in the chain, because it takes the stream for good. If the stream isn't FLAC,
        // reader stays null and the error below is raised.
        auto flacReader = std::make_unique<FlacReader> (stream.release());

        if (flacReader->isValid())
        {
            if (! flacReader->damage().empty())
                failInput ("cannot read " + path + ": " + flacReader->damage());

            flac = flacReader.get();
            reader = std::move (flacReader);
        }
    }

    if (reader == nullptr)
    {
        if (extension.isNotEmpty() && knownExtension (extension))
            failInput ("cannot read " + path + ": not a valid " + extension.substring (1).toUpperCase().toStdString()
                       + " file (damaged, or an encoding kdv-render does not read)");

        failInput ("cannot read " + path + ": unsupported format; kdv-render reads WAV, AIFF and FLAC, "
                   "MP3, Ogg Vorbis, Opus, W64, RF64 and CAF, and the audio of what libavformat reads (M4A, MP4, MOV, MKV, WebM)");
    }

    // Written as a negated comparison so that a NaN sample rate is refused too.
    if (reader->numChannels == 0 || ! (reader->sampleRate > 0.0) || reader->bitsPerSample == 0)
        failInput ("cannot read " + path + ": the file is damaged (its header gives no channels or sample rate)");

    // The first layout check for formats other than WAV and AIFF. It must come before
    // pickChannels, while numChannels is still the file's own count.
    refuseLayout (reader->numChannels, reader->sampleRate);

    if (isUncompressed (*reader))
    {
        // Ten seconds of 16-bit stereo at 44100 Hz announce 441000 * 2 * 2 = 1764000 bytes. They
        // are compared with the whole stream, headers included, so a cut shorter than the headers
        // passes here and shows up later as a short read.
        const auto announced = reader->lengthInSamples * (juce::int64) reader->numChannels * (juce::int64) (reader->bitsPerSample / 8);
        if (announced > reader->input->getTotalLength())
            failInput ("cannot read " + path + ": the file is cut off (its header announces "
                       + juce::String ((double) reader->lengthInSamples / reader->sampleRate, 1).toStdString()
                       + " s of audio, more than the file holds)");
    }

    InputAudio input;
    input.displayName = name;
    // Readers from openDecodedReader get no bit depth. In the other branch "WAV file" is cut at
    // the space, giving text such as "WAV, 32-bit float".
    if (throughLibsndfile)
        input.formatText = reader->getFormatName() + (isDecodedReader (*reader) ? juce::String() : ", " + juce::String (reader->bitsPerSample) + "-bit");
    else
        input.formatText = reader->getFormatName().upToFirstOccurrenceOf (" ", false, false)
                         + ", " + juce::String (reader->bitsPerSample) + "-bit"
                         + (reader->usesFloatingPointData ? " float" : "");
    // Captured before pickChannels wraps the reader, because sndfileDamage has to be given the
    // inner one.
    auto* sndfileReader = throughLibsndfile ? reader.get() : nullptr;

    if (! channels.empty())
    {
        juce::StringArray numbers;
        for (const auto c : channels)
            numbers.add (juce::String (c + 1));
        // Shown counting from 1, with the file's own channel total: {0, 1} of six channels gives
        // ", channels 1,2 of 6". It is built before the wrapper replaces reader.
        input.formatText << ", channel" << (channels.size() > 1 ? "s " : " ") << numbers.joinIntoString (",")
                         << " of " << juce::String (reader->numChannels);
        reader = pickChannels (std::move (reader), channels);
    }

    const auto& layout = structure.layout;
    // WavSamples reads at dataAt, past the reader, so it is used only when that gives the same
    // samples: plain WAV with real sizes, a handled encoding and no channel pick. It shares the
    // reader's watched stream, so short reads on this path are noticed too.
    if (structure.applies && ! layout.isAiff && layout.streamedDataAt < 0 && layout.dataAt >= 0 && channels.empty()
        && WavSamples::handles ((int) reader->numChannels, (int) reader->bitsPerSample, reader->usesFloatingPointData))
        input.wav = std::make_unique<WavSamples> (*reader->input, layout.dataAt, (int) reader->numChannels, (int) reader->bitsPerSample,
                                                  reader->usesFloatingPointData, reader->lengthInSamples);

    input.pickNotHeld = pickLeftOut;
    input.watched = watched;
    if (watched != nullptr)
        watched->shortRead = false; // header parsing may legitimately read up to the end
    // For other formats these pointers are null, which turns off their checks in throwIfDamaged.
    input.flac = flac;
    input.sndfile = sndfileReader;
    input.formatReader = std::move (reader);
    return input;
}

void InputAudio::throwIfDamaged() const
{
    // Cut-off WAV and AIFF files aren't covered here; read finds those through dataEndedEarly.
    if (flac != nullptr && ! flac->damage().empty())
        failInput ("cannot read \"" + displayName.toStdString() + "\": " + flac->damage());

    if (sndfile != nullptr)
        if (const auto damage = sndfileDamage (*sndfile); ! damage.empty())
            failInput ("cannot read \"" + displayName.toStdString() + "\": " + damage);
}

void InputAudio::mixToMono()
{
    // A mono input is left as it is, and so is its format text.
    if (formatReader->numChannels != 2)
        return;
    // If wav were kept, read could choose it whenever the buffer matched the new channel count,
    // and bypass the mix.
    wav.reset(); // the mix reads through the reader
    formatReader = render::mixToMono (std::move (formatReader));
    formatText << ", mixed to mono";
}

InputAudio InputAudio::demo()
{
    InputAudio input;
    input.displayName = "demo";
    input.formatText = "built-in demo";
    // No stream lies behind the demo, so wav and the damage pointers aren't set and blocks come
    // from this reader.
    input.formatReader = std::make_unique<DemoReader>();
    return input;
}

} // namespace render
