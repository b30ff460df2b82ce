#include "input/InputAudio.h"

#include "input/DemoSignal.h"
#include "input/PcmStructure.h"
#include "input/FlacReader.h"
#include "errors/RenderError.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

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
        return juce::StringArray { ".wav", ".wave", ".bwf", ".aif", ".aiff", ".aifc", ".flac" }.contains (extension, true);
    }

    bool sameFile (const juce::File& a, const juce::File& b)
    {
        if (a == b || a.getLinkedTarget() == b.getLinkedTarget())
            return true;

        struct stat sa {}, sb {};
        return ::stat (a.getFullPathName().toRawUTF8(), &sa) == 0
            && ::stat (b.getFullPathName().toRawUTF8(), &sb) == 0
            && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    }
}

InputAudio::InputAudio (InputAudio&&) noexcept = default;
InputAudio& InputAudio::operator= (InputAudio&&) noexcept = default;
InputAudio::~InputAudio() = default;

bool InputAudio::dataEndedEarly() const
{
    return watched != nullptr && watched->shortRead;
}

void InputAudio::read (juce::AudioBuffer<float>& buffer, int numFrames, juce::int64 position)
{
    const auto where = [&] { return juce::String ((double) position / formatReader->sampleRate, 2).toStdString() + " s"; };

    if (! formatReader->read (&buffer, 0, numFrames, position, true, formatReader->numChannels > 1))
    {
        throwIfDamaged(); // a reader that found damage says which
        failInput ("cannot read \"" + displayName.toStdString() + "\": decoding failed at " + where());
    }

    if (dataEndedEarly())
        failInput ("cannot read \"" + displayName.toStdString() + "\": the file is cut off near " + where()
                   + ", before the end its header announces");
}

void InputAudio::finishReading()
{
    throwIfDamaged();
}

InputAudio InputAudio::openFile (const juce::File& file, const juce::String& shownAs)
{
    // Messages name the file as the user typed it, when we know that.
    const auto name = shownAs.isNotEmpty() ? shownAs : file.getFullPathName();
    const auto path = quotedPath (name);

    if (file.isDirectory())
        failInput ("cannot read " + path + ": it is a directory");

    if (! file.existsAsFile())
        failInput ("cannot read " + path + ": no such file");

    auto stream = std::make_unique<juce::FileInputStream> (file);

    if (stream->failedToOpen())
        failInput ("cannot read " + path + ": " + stream->getStatus().getErrorMessage().toStdString());

    auto input = openStream (std::move (stream), name, file.getFileExtension());
    input.file = file;
    return input;
}

InputAudio InputAudio::openStream (std::unique_ptr<juce::InputStream> stream, const juce::String& name, const juce::String& extension)
{
    const auto path = quotedPath (name);

    if (stream->getTotalLength() == 0)
        failInput ("cannot read " + path + ": the file is empty");

    const auto refuseLayout = [&path] (juce::int64 channels, double rate)
    {
        if (channels > 2)
            failInput ("cannot render " + path + ": it has " + std::to_string (channels)
                       + " channels; kdv-render renders mono and stereo files only");

        if (rate < 8000.0 || rate > 384000.0)
            failInput ("cannot render " + path + ": sample rate " + juce::String (rate, 0).toStdString()
                       + " Hz is outside 8000 to 384000 Hz");
    };

    // WAV and AIFF are checked chunk by chunk before JUCE's readers see them: those readers
    // would otherwise find no audio, or the wrong audio, in a damaged file and say nothing.
    const auto structure = checkPcmStructure (*stream);
    stream->setPosition (0);

    std::unique_ptr<juce::AudioFormatReader> reader;
    WatchedInputStream* watched = nullptr;
    FlacReader* flac = nullptr;

    if (structure.applies)
    {
        if (! structure.problem.empty())
            failInput ("cannot read " + path + ": " + structure.problem);

        refuseLayout (structure.layout.numChannels, structure.layout.sampleRate);

        auto watchedStream = std::make_unique<WatchedInputStream> (std::move (stream));
        watched = watchedStream.get();
        std::unique_ptr<juce::AudioFormat> format;
        if (structure.layout.isAiff)
            format = std::make_unique<juce::AiffAudioFormat>();
        else
            format = std::make_unique<juce::WavAudioFormat>();

        reader.reset (format->createReaderFor (watchedStream.release(), true));

        if (reader != nullptr)
            if (const auto mismatch = layoutMismatch (structure.layout, *reader); ! mismatch.empty())
                failInput ("cannot read " + path + ": its header is inconsistent (" + mismatch + ")");
    }
    else
    {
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

        failInput ("cannot read " + path + ": unsupported format; kdv-render reads WAV, AIFF and FLAC");
    }

    if (reader->numChannels == 0 || ! (reader->sampleRate > 0.0) || reader->bitsPerSample == 0)
        failInput ("cannot read " + path + ": the file is damaged (its header gives no channels or sample rate)");

    refuseLayout (reader->numChannels, reader->sampleRate);

    if (isUncompressed (*reader))
    {
        const auto announced = reader->lengthInSamples * (juce::int64) reader->numChannels * (juce::int64) (reader->bitsPerSample / 8);
        if (announced > reader->input->getTotalLength())
            failInput ("cannot read " + path + ": the file is cut off (its header announces "
                       + juce::String ((double) reader->lengthInSamples / reader->sampleRate, 1).toStdString()
                       + " s of audio, more than the file holds)");
    }

    InputAudio input;
    input.displayName = name;
    input.formatText = reader->getFormatName().upToFirstOccurrenceOf (" ", false, false)
                     + ", " + juce::String (reader->bitsPerSample) + "-bit"
                     + (reader->usesFloatingPointData ? " float" : "");
    input.watched = watched;
    if (watched != nullptr)
        watched->shortRead = false; // header parsing may legitimately read up to the end
    input.flac = flac;
    input.formatReader = std::move (reader);
    return input;
}

void InputAudio::throwIfDamaged() const
{
    if (flac != nullptr && ! flac->damage().empty())
        failInput ("cannot read \"" + displayName.toStdString() + "\": " + flac->damage());
}

InputAudio InputAudio::demo()
{
    InputAudio input;
    input.displayName = "demo";
    input.formatText = "built-in demo";
    input.formatReader = std::make_unique<DemoReader>();
    return input;
}

void checkOutputPath (const juce::File& output, const juce::File& input)
{
    const auto path = quotedPath (output.getFullPathName());

    if (input != juce::File() && sameFile (output, input))
        failUsage ("output " + path + " is the input file; choose another OUT");

    if (output.isDirectory())
        failUsage ("output " + path + " is a directory; give a file name ending in .wav");

    if (! output.hasFileExtension ("wav;wave"))
        failUsage ("output " + path + " must end in .wav: kdv-render writes WAV files");
}

void checkPicturePath (const juce::String& option, const juce::File& picture, const juce::File& input, const juce::File& output)
{
    const auto path = quotedPath (picture.getFullPathName());

    if (input != juce::File() && sameFile (picture, input))
        failUsage (option.toStdString() + " " + path + " is the input file; choose another name");

    if (output != juce::File() && (picture == output || sameFile (picture, output)))
        failUsage (option.toStdString() + " " + path + " is the audio output; choose another name");

    if (picture.isDirectory() || ! picture.hasFileExtension ("png"))
        failUsage (option.toStdString() + " " + path + " must be a file name ending in .png");
}

std::unique_ptr<juce::AudioFormatWriter> createWavWriter (const juce::File& file, const juce::File& target, double sampleRate,
                                                          int numChannels, bool floatSamples)
{
    auto stream = std::make_unique<juce::FileOutputStream> (file);

    if (stream->failedToOpen())
        failOutput ("cannot write " + quotedPath (target.getFullPathName()) + ": "
                    + stream->getStatus().getErrorMessage().toStdString());

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels,
                                                                          floatSamples ? 32 : 24, {}, 0));
    if (writer == nullptr)
        failOutput ("cannot write a " + std::to_string (numChannels) + "-channel WAV at "
                    + juce::String (sampleRate, 0).toStdString() + " Hz");

    stream.release(); // the writer owns it now
    return writer;
}

} // namespace render
