/*
 * Keeps a limiter's record on disk during the first pass, then replays it to predict loudness at a
 * gain. Audio goes through the recorder, whose two callbacks write steps and peaks to separate
 * temporary files. The calls have an order: audio, then finish(), which closes both streams, then
 * predictions, which can be repeated because each opens the steps afresh.
 */
#include "engine/LimiterRecordFile.h"

#include "errors/RenderError.h"

namespace render
{

LimiterRecordFile::LimiterRecordFile (const juce::File& output, int numChannels, double rate, double ceilingDbtp,
                                      double largestGainDb, const std::atomic<bool>* cancelFlag)
    : staged (output),
      peaksFile (output),
      stream (staged.createStream()),
      peaksStream (peaksFile.createStream()),
      cancel (cancelFlag),
      sampleRate (rate),
      ceiling (ceilingDbtp),
      recorder (numChannels, rate, ceilingDbtp, largestGainDb,
                [this] (const LimiterRecordStep* steps, int count)
                {
                    // A failed write only sets a flag; finish() turns it into the error once both
                    // streams are closed.
                    if (! stream->write (steps, sizeof (LimiterRecordStep) * (size_t) count))
                        writeFailed = true;
                },
                [this] (const float* peaks, int count)
                {
                    if (! peaksStream->write (peaks, sizeof (float) * (size_t) count))
                        writeFailed = true;
                }),
      channelStarts ((size_t) numChannels)
{
}

void LimiterRecordFile::outputAudio (juce::int64, const juce::AudioBuffer<float>& audio, int start, int numFrames)
{
    for (size_t ch = 0; ch < channelStarts.size(); ++ch)
        channelStarts[ch] = audio.getReadPointer ((int) ch, start);
    recorder.add (channelStarts.data(), numFrames);
}

void LimiterRecordFile::finish()
{
    // The recorder ends first, as it may still pass steps and peaks to the callbacks, which need
    // both streams open.
    recorder.finish();
    stream->flush();
    stream.reset();
    peaksStream->flush();
    peaksStream.reset();
    if (writeFailed)
    {
        // Either file can have failed: the steps file's reason is taken unless empty, then the
        // peaks file's.
        const auto& reason = staged.writeFailure().empty() ? peaksFile.writeFailure() : staged.writeFailure();
        failOutput ("cannot write " + staged.shownName() + ": the limiter's record beside it failed (" + reason + ")");
    }
}

LoudnessAtGain LimiterRecordFile::predictLufs (double gainDb)
{
    return predictLufs (gainDb, ceiling);
}

LoudnessAtGain LimiterRecordFile::predictLufs (double gainDb, double ceilingDbtp)
{
    auto record = staged.readBack();
    const LimiterRecordSource source = [this, &record] (LimiterRecordStep* steps, int capacity)
    {
        // A long record takes a while to replay: an interrupt need not wait for it.
        if (cancel != nullptr && cancel->load())
            throw RenderError (RenderError::Kind::interrupted, "interrupted; the output was not written");

        // Capacity counts steps but read() counts bytes, hence the division back; 0 ends the
        // replay.
        const auto bytes = record->read (steps, (int) sizeof (LimiterRecordStep) * capacity);
        return bytes > 0 ? bytes / (int) sizeof (LimiterRecordStep) : 0;
    };
    return predictLimitedLufs (source, recorder.framesRecorded(), (int) channelStarts.size(), sampleRate, ceilingDbtp, gainDb);
}

} // namespace render
