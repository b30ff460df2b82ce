// Writes the audio input fuzzer's seed corpus into the folder given: small valid files of each
// kind kdv-render reads (WAV integer and float, a WAV as written to a pipe, AIFF, AIFF-C
// little-endian, FLAC; through libsndfile MP3, Ogg Vorbis, Opus, W64, RF64 and CAF, and MP3
// and Ogg files joined by `cat`, whose length is more than they announce; and, made from
// the WAV seeds by ffmpeg, what libavformat reads: M4A with AAC or ALAC, ADTS AAC, WebM,
// ALAC in CAF),
// mono and stereo.

#include <juce_audio_formats/juce_audio_formats.h>

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
bool writeSeed (const juce::File& file, juce::AudioFormat& format, int channels, double rate, int bits)
{
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk() || ! stream->truncate().wasOk())
        return false;

    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), rate, (unsigned int) channels, bits, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();

    juce::AudioBuffer<float> audio (channels, 300);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (ch, i, 0.5f * (float) std::sin (0.07 * i * (ch + 1)));

    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}
/** AIFF-C with little-endian samples ('sowt') and a version chunk: JUCE writes neither. */
bool writeAifcSowt (const juce::File& file)
{
    juce::MemoryOutputStream body;
    body.write ("AIFC", 4);
    body.write ("FVER", 4);
    body.writeIntBigEndian (4);
    body.writeIntBigEndian ((int) 0xa2805140);
    body.write ("COMM", 4);
    body.writeIntBigEndian (24);
    body.writeShortBigEndian (2);
    body.writeIntBigEndian (200);
    body.writeShortBigEndian (16);
    const std::uint8_t rate48k[10] { 0x40, 0x0e, 0xbb, 0x80, 0, 0, 0, 0, 0, 0 };
    body.write (rate48k, 10);
    body.write ("sowt", 4);
    body.writeShort (0); // empty compression name, padded
    body.write ("SSND", 4);
    body.writeIntBigEndian (8 + 200 * 4);
    body.writeIntBigEndian (0);
    body.writeIntBigEndian (0);
    for (int i = 0; i < 200 * 2; ++i)
        body.writeShort ((short) (8000.0 * std::sin (0.05 * i)));

    juce::MemoryOutputStream out;
    out.write ("FORM", 4);
    out.writeIntBigEndian ((int) body.getDataSize());
    out.write (body.getData(), body.getDataSize());
    return file.replaceWithData (out.getData(), out.getDataSize());
}
/** A copy of a WAV as a program writing to a pipe leaves it: RIFF and data sizes 0xFFFFFFFF. */
bool writeStreamedCopy (const juce::File& from, const juce::File& to)
{
    juce::MemoryBlock wav;
    if (! from.loadFileAsData (wav))
        return false;

    auto* b = static_cast<std::uint8_t*> (wav.getData());
    size_t pos = 12;
    while (pos + 8 <= wav.getSize() && std::memcmp (b + pos, "data", 4) != 0)
        pos += 8 + (b[pos + 4] | (size_t) b[pos + 5] << 8 | (size_t) b[pos + 6] << 16 | (size_t) b[pos + 7] << 24);

    if (pos + 8 > wav.getSize())
        return false;

    std::memset (b + 4, 0xff, 4);
    std::memset (b + pos + 4, 0xff, 4);
    return to.replaceWithData (wav.getData(), wav.getSize());
}
/** A file libsndfile writes: `frames` frames of a tone, small enough for the fuzzer's inputs. */
bool writeSndfileSeed (const juce::File& file, int format, int channels, int rate, int frames)
{
    SF_INFO info {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    auto* sf = sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
    if (sf == nullptr)
        return false;

    std::vector<float> audio ((size_t) (frames * channels));
    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < channels; ++ch)
            audio[(size_t) (i * channels + ch)] = 0.5f * (float) std::sin (0.07 * i * (ch + 1));

    const auto written = sf_writef_float (sf, audio.data(), frames);
    return sf_close (sf) == 0 && written == frames;
}

/** `ffmpeg -i from [options] to`, quietly: the seeds libavformat reads are made by ffmpeg. */
bool writeWithFfmpeg (const juce::File& from, const juce::String& options, const juce::File& to)
{
    juce::StringArray command { "ffmpeg", "-v", "error", "-nostdin", "-y", "-i", from.getFullPathName() };
    command.addTokens (options, " ", "");
    command.add (to.getFullPathName());

    juce::ChildProcess ffmpeg;
    if (! ffmpeg.start (command, juce::ChildProcess::wantStdErr))
        return false;
    const auto messages = ffmpeg.readAllProcessOutput();
    if (ffmpeg.getExitCode() != 0)
        std::fprintf (stderr, "ffmpeg failed on %s: %s\n", to.getFileName().toRawUTF8(), messages.toRawUTF8());
    return ffmpeg.getExitCode() == 0 && to.existsAsFile();
}

/** Two files one after the other, as `cat` joins them. */
bool writeJoined (const juce::File& first, const juce::File& second, const juce::File& to)
{
    juce::MemoryBlock a, b;
    if (! first.loadFileAsData (a) || ! second.loadFileAsData (b))
        return false;
    a.append (b.getData(), b.getSize());
    return to.replaceWithData (a.getData(), a.getSize());
}
} // namespace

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

    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;

    int written = 0;
    bool ok = true;
    const auto seed = [&] (const char* name, juce::AudioFormat& format, int channels, double rate, int bits)
    {
        ok = writeSeed (folder.getChildFile (name), format, channels, rate, bits) && ok;
        ++written;
    };

    seed ("wav-16-mono.wav", wav, 1, 44100.0, 16);
    seed ("wav-24-stereo.wav", wav, 2, 48000.0, 24);
    seed ("wav-8-stereo.wav", wav, 2, 8000.0, 8);
    seed ("wav-32f-stereo.wav", wav, 2, 96000.0, 32);
    ok = writeStreamedCopy (folder.getChildFile ("wav-24-stereo.wav"), folder.getChildFile ("wav-24-streamed.wav")) && ok;
    ++written;
    seed ("aiff-16-stereo.aiff", aiff, 2, 44100.0, 16);
    seed ("aiff-24-mono.aiff", aiff, 1, 48000.0, 24);
    ok = writeAifcSowt (folder.getChildFile ("aifc-16-sowt.aiff")) && ok;
    ++written;
    seed ("flac-16-stereo.flac", flac, 2, 44100.0, 16);
    seed ("flac-24-mono.flac", flac, 1, 96000.0, 24);

    const auto sndfileSeed = [&] (const char* name, int format, int channels, int rate, int frames)
    {
        ok = writeSndfileSeed (folder.getChildFile (name), format, channels, rate, frames) && ok;
        ++written;
    };

    sndfileSeed ("mp3-stereo.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2, 22050, 2304);
    sndfileSeed ("mp3-mono.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 1, 8000, 1152);
    sndfileSeed ("vorbis-stereo.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 44100, 1000);
    sndfileSeed ("vorbis-mono.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 8000, 600);
    sndfileSeed ("opus-stereo.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 2, 48000, 1920);
    sndfileSeed ("opus-mono.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 1, 48000, 960);
    sndfileSeed ("w64-16-stereo.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 2, 44100, 300);
    sndfileSeed ("rf64-24-mono.wav", SF_FORMAT_RF64 | SF_FORMAT_PCM_24, 1, 48000, 300);
    sndfileSeed ("caf-16-stereo.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16, 2, 44100, 300);
    sndfileSeed ("caf-32f-mono.caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT, 1, 48000, 300);

    ok = writeJoined (folder.getChildFile ("mp3-stereo.mp3"), folder.getChildFile ("mp3-stereo.mp3"), folder.getChildFile ("mp3-joined.mp3")) && ok;
    // A chained Ogg stream's links have their own serial numbers: a second file, written apart.
    const auto temporary = folder.getChildFile ("second-link");
    ok = writeSndfileSeed (temporary, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 8000, 400) && ok;
    ok = writeJoined (folder.getChildFile ("vorbis-mono.ogg"), temporary, folder.getChildFile ("vorbis-joined.ogg")) && ok;
    ok = writeSndfileSeed (temporary, SF_FORMAT_OGG | SF_FORMAT_OPUS, 1, 48000, 960) && ok;
    ok = writeJoined (folder.getChildFile ("opus-mono.opus"), temporary, folder.getChildFile ("opus-joined.opus")) && ok;
    temporary.deleteFile();
    written += 3;

    const auto ffmpegSeed = [&] (const char* from, const char* options, const char* name)
    {
        ok = writeWithFfmpeg (folder.getChildFile (from), options, folder.getChildFile (name)) && ok;
        ++written;
    };

    ffmpegSeed ("wav-16-mono.wav", "-c:a aac -b:a 32k", "m4a-aac-mono.m4a");
    ffmpegSeed ("wav-24-stereo.wav", "-c:a aac -b:a 64k -movflags +faststart", "m4a-aac-stereo-faststart.m4a");
    ffmpegSeed ("aiff-16-stereo.aiff", "-c:a alac", "m4a-alac-stereo.m4a");
    ffmpegSeed ("wav-16-mono.wav", "-af apad=whole_len=4096 -c:a aac -b:a 32k", "adts-mono.aac"); // AAC frames enough for libavformat to be sure
    ffmpegSeed ("wav-24-stereo.wav", "-c:a libopus -b:a 24k", "webm-opus-stereo.webm");
    ffmpegSeed ("wav-16-mono.wav", "-c:a alac", "caf-alac-mono.caf"); // a CAF libsndfile leaves to libavformat

    std::printf ("%d seeds in %s\n", written, folder.getFullPathName().toRawUTF8());
    return ok ? 0 : 1;
}
