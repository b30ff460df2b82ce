/*
 * Decodes FLAC one frame at a time through libFLAC's callbacks and serves sample ranges out of the
 * frame held in reservoir. readSamples drives the rest: it copies what the reservoir covers, calls
 * decodeNextFrame when the wanted sample is the next to be decoded, and otherwise calls seekTo.
 * The write callback advances nextDecoded, which is how decodeNextFrame learns that a frame has
 * arrived. Errors from libFLAC wait in pendingError until the library call returns and then become
 * damageText; once that text is set, readSamples decodes no more.
 */
#include "input/FlacReader.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace render
{
namespace
{
    FLAC__StreamDecoder* asDecoder (void* d) { return static_cast<FLAC__StreamDecoder*> (d); }

    const char* errorWords (int status)
    {
        switch (status)
        {
            case FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC:          return "lost sync: bytes that are not a frame";
            case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER:         return "a frame header is damaged";
            case FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH: return "a frame fails its CRC check";
            case FLAC__STREAM_DECODER_ERROR_STATUS_UNPARSEABLE_STREAM: return "a frame cannot be parsed";
            case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_METADATA:       return "its metadata is damaged";
            default:                                                   return "a decoding error";
        }
    }
}

// Lets the header hold the decoder as a void pointer and so do without libFLAC's own header.
// unique_ptr does not call it for a null pointer.
void FlacReader::DecoderDeleter::operator() (void* d) const
{
    FLAC__stream_decoder_delete (asDecoder (d));
}

// libFLAC calls back into C code: nothing here may throw.
struct FlacReader::Callbacks
{
    // clientData is the `this` that startDecoder registers. The class cannot be copied, so the
    // pointer stays right for as long as the decoder lives.
    static FlacReader& self (void* clientData) { return *static_cast<FlacReader*> (clientData); }

    static FLAC__StreamDecoderReadStatus read (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* clientData)
    {
        // JUCE streams count in int, libFLAC in size_t; without the limit a very large request
        // could turn negative in the cast.
        const auto got = self (clientData).input->read (buffer, (int) std::min<size_t> (*bytes, INT_MAX));
        if (got <= 0)
        {
            *bytes = 0;
            return got < 0 ? FLAC__STREAM_DECODER_READ_STATUS_ABORT : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
        }
        *bytes = (size_t) got;
        return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }

    static FLAC__StreamDecoderSeekStatus seek (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* clientData)
    {
        auto& in = *self (clientData).input;
        // An unknown length comes back negative and is treated as 0 here, which refuses offsets
        // above 0. The comparison is unsigned, so a huge offset is refused before the cast could
        // make it negative.
        if (offset > (FLAC__uint64) std::max<juce::int64> (0, in.getTotalLength()) || ! in.setPosition ((juce::int64) offset))
            return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
        return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
    }

    static FLAC__StreamDecoderTellStatus tell (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* clientData)
    {
        *offset = (FLAC__uint64) self (clientData).input->getPosition();
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    static FLAC__StreamDecoderLengthStatus length (const FLAC__StreamDecoder*, FLAC__uint64* streamLength, void* clientData)
    {
        const auto total = self (clientData).input->getTotalLength();
        // A negative total means the length is unknown; cast to unsigned it would look like an
        // enormous file.
        if (total < 0)
            return FLAC__STREAM_DECODER_LENGTH_STATUS_UNSUPPORTED;
        *streamLength = (FLAC__uint64) total;
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }

    static FLAC__bool eof (const FLAC__StreamDecoder*, void* clientData)
    {
        return self (clientData).input->isExhausted();
    }

    static FLAC__StreamDecoderWriteStatus write (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                 const FLAC__int32* const buffer[], void* clientData)
    {
        auto& r = self (clientData);
        // reportError only asks whether another frame can be decoded. The samples are dropped and
        // nextDecoded stays put, so the time in the message is still that of the damage.
        if (r.probing)
        {
            r.frameAfterError = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }

        const auto& h = frame->header;
        const auto blockSize = (juce::int64) h.blocksize;
        // A frame header carries either the number of its first sample or its own frame number.
        // The second is multiplied out: frame 3 of 4096-sample blocks starts at sample 12288.
        const auto first = h.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER ? (juce::int64) h.number.sample_number
                                                                                  : (juce::int64) h.number.frame_number * blockSize;

        // The copy below indexes buffer by the reservoir's channel count and shifts by the
        // announced bit depth, so a frame with another layout would be read out of bounds or
        // scaled wrongly.
        if (h.channels != r.numChannels || h.bits_per_sample != r.bitsPerSample)
        {
            r.noteDamage ("a frame has " + std::to_string (h.channels) + " channels of " + std::to_string (h.bits_per_sample)
                          + "-bit samples; the header announces " + std::to_string (r.numChannels) + " of "
                          + std::to_string (r.bitsPerSample), r.nextDecoded);
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }

        if (first != r.nextDecoded)
        {
            r.noteDamage ("frames are missing or out of order: the next one starts at " + r.timeText (first), r.nextDecoded);
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }

        r.nextDecoded = first + blockSize;

        // The counting pass needs just the advance of nextDecoded, so it skips the copy.
        if (r.scanning)
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;

        // Integer readers hand out samples left-justified in 32 bits.
        const auto shift = 32 - (int) r.bitsPerSample;
        for (size_t ch = 0; ch < r.reservoir.size(); ++ch)
        {
            auto& dest = r.reservoir[ch];
            // The vectors grow but do not shrink. After a short frame, older samples remain behind
            // the new ones, so bufferLength, not size(), says how much is current.
            if (dest.size() < (size_t) blockSize)
                dest.resize ((size_t) blockSize);

            const auto* src = buffer[ch];
            // For 16-bit audio the shift is 16, so 1 becomes 65536 and -1 becomes -65536. Shifting
            // as unsigned avoids a left shift of a negative number.
            for (juce::int64 i = 0; i < blockSize; ++i)
                dest[(size_t) i] = (int) ((juce::uint32) src[i] << shift);
        }

        r.bufferStart = first;
        r.bufferLength = blockSize;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void metadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* clientData)
    {
        if (block->type != FLAC__METADATA_TYPE_STREAMINFO)
            return;

        auto& r = self (clientData);
        const auto& info = block->data.stream_info;
        r.haveStreamInfo = true;
        r.sampleRate = info.sample_rate;
        r.numChannels = info.channels;
        r.bitsPerSample = info.bits_per_sample;
        r.lengthInSamples = (juce::int64) info.total_samples;
        r.maxBlockSize = (int) info.max_blocksize;
        r.signatureSet = std::any_of (std::begin (info.md5sum), std::end (info.md5sum), [] (FLAC__byte b) { return b != 0; });
    }

    // Keeps the first status, while errorCount counts them all so that reportError can see whether
    // more follow.
    static void error (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* clientData)
    {
        auto& r = self (clientData);
        ++r.errorCount;
        if (r.pendingError < 0)
            r.pendingError = (int) status;
    }
};

FlacReader::FlacReader (juce::InputStream* in) : juce::AudioFormatReader (in, "FLAC file")
{
    lengthInSamples = 0;

    // valid stays false on these paths. The lower limit of 4 bits also keeps the shift in write at
    // 28 or less, since a shift by 32 would be undefined.
    if (! startDecoder() || numChannels < 1 || numChannels > 8 || bitsPerSample < 4 || bitsPerSample > 32 || sampleRate <= 0)
        return;

    reservoir.assign (numChannels, std::vector<int> ((size_t) std::max (maxBlockSize, 16)));
    valid = true;

    // An error during the metadata leaves valid true with damage set, so openStream can name the
    // damage instead of calling the format unsupported.
    if (pendingError >= 0)
    {
        noteDamage (errorWords (pendingError), 0);
        return;
    }

    if (lengthInSamples == 0)
    {
        // No length in STREAMINFO (a streamed encode): count the samples, then start over.
        scanning = true;
        // decodeNextFrame returns false without damage at the end of the stream while scanning is
        // set. As write refuses gaps, nextDecoded then equals the number of samples.
        while (damageText.empty() && decodeNextFrame()) {}
        scanning = false;

        if (! damageText.empty())
            return;

        const auto counted = nextDecoded;
        if (! FLAC__stream_decoder_reset (asDecoder (decoder.get())) || ! FLAC__stream_decoder_process_until_end_of_metadata (asDecoder (decoder.get())))
        {
            valid = false;
            return;
        }

        // Assigned after the second metadata pass, because that pass runs the metadata callback
        // again and puts the announced 0 back into lengthInSamples.
        lengthInSamples = counted;
        nextDecoded = 0;
        bufferStart = bufferLength = 0;
    }
}

// Members are destroyed before the base class deletes input, so the decoder goes before the stream
// its callbacks read.
FlacReader::~FlacReader() = default;

// Builds a fresh decoder at the start of input. The constructor uses it first, and seekTo again
// once finishStream has closed the previous decoder.
bool FlacReader::startDecoder()
{
    decoder.reset (FLAC__stream_decoder_new());
    if (decoder == nullptr || ! input->setPosition (0))
        return false;

    auto* d = asDecoder (decoder.get());
    // Has to come before the init call, since libFLAC refuses settings on an initialised decoder;
    // MD5 checking is off by default.
    FLAC__stream_decoder_set_md5_checking (d, true);

    if (FLAC__stream_decoder_init_stream (d, Callbacks::read, Callbacks::seek, Callbacks::tell, Callbacks::length, Callbacks::eof,
                                          Callbacks::write, Callbacks::metadata, Callbacks::error, this)
        != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return false;

    finished = false;
    return FLAC__stream_decoder_process_until_end_of_metadata (d) && haveStreamInfo;
}

std::string FlacReader::timeText (juce::int64 sample) const
{
    return juce::String ((double) sample / sampleRate, 2).toStdString() + " s";
}

// Keeps the first finding, so a general message cannot replace a precise one: when write refuses a
// frame during a seek, "seeking failed" does not overwrite its reason.
void FlacReader::noteDamage (const std::string& what, juce::int64 atSample)
{
    if (damageText.empty())
        damageText = "the FLAC stream is damaged near " + timeText (atSample) + " (" + what + ")";
}

// Returns true when a frame arrived and no damage is known. Progress is judged by nextDecoded
// having moved, because process_single also succeeds when it has read a metadata block or reached
// the end.
bool FlacReader::decodeNextFrame()
{
    auto* d = asDecoder (decoder.get());
    const auto before = nextDecoded;

    // A call can return without a frame (after a metadata block); a few in a row are normal.
    for (int attempt = 0; attempt < 64 && nextDecoded == before; ++attempt)
    {
        const bool ok = FLAC__stream_decoder_process_single (d);

        // Comes before the result is looked at: libFLAC can report an error, find the next frame
        // and still return success.
        if (pendingError >= 0)
        {
            reportError (before);
            return false;
        }

        // write has already explained why it aborted; the state check below would add only
        // "decoding stopped".
        if (! damageText.empty())
            return false;

        const auto state = FLAC__stream_decoder_get_state (d);

        if (! ok || state == FLAC__STREAM_DECODER_ABORTED || state == FLAC__STREAM_DECODER_MEMORY_ALLOCATION_ERROR)
        {
            noteDamage ("decoding stopped", before);
            return false;
        }

        // While scanning there is no announced length to fall short of, so the end is normal.
        // Otherwise, at 44100 Hz, 441000 samples out of 882000 give "cut off at 10.00 s" with
        // 20.00 s announced.
        if (state == FLAC__STREAM_DECODER_END_OF_STREAM && nextDecoded == before)
        {
            if (! scanning && nextDecoded < lengthInSamples)
                damageText = "the file is cut off at " + timeText (nextDecoded) + ", before the end its header announces ("
                           + timeText (lengthInSamples) + ")";
            return false;
        }
    }

    if (nextDecoded == before)
    {
        noteDamage ("no frames found", before);
        return false;
    }

    // Runs as soon as the last announced sample is decoded. A signature mismatch therefore fails
    // the very read that needed the last frame, and that frame is not delivered.
    if (! scanning && inOrderFromStart && nextDecoded >= lengthInSamples)
        finishStream();

    return damageText.empty();
}

void FlacReader::reportError (juce::int64 before)
{
    // A cut-off stream fails in its last, incomplete frame, and nothing decodable follows;
    // damage inside the stream is followed by more frames, or by more errors. Look ahead to
    // tell them apart.
    auto* d = asDecoder (decoder.get());
    const auto errorsBefore = errorCount;
    probing = true;
    frameAfterError = false;

    // Stops at the first sign either way. The probe can leave the decoder aborted, which does no
    // harm because both branches below leave damageText set.
    for (int attempt = 0; attempt < 64 && ! frameAfterError && errorCount == errorsBefore; ++attempt)
        if (! FLAC__stream_decoder_process_single (d) || FLAC__stream_decoder_get_state (d) == FLAC__STREAM_DECODER_END_OF_STREAM)
            break;

    probing = false;

    if (! frameAfterError && errorCount == errorsBefore && ! scanning && nextDecoded < lengthInSamples
        && FLAC__stream_decoder_get_state (d) == FLAC__STREAM_DECODER_END_OF_STREAM)
        damageText = "the file is cut off at " + timeText (nextDecoded) + ", before the end its header announces ("
                   + timeText (lengthInSamples) + ")";
    else
        noteDamage (errorWords (pendingError), before);
}

// finish() also closes the decoder, so `finished` keeps readSamples from decoding with it until
// seekTo has started another. verified becomes true without a signature too; hasSignature() tells
// the two cases apart.
void FlacReader::finishStream()
{
    // finish() compares libFLAC's running MD5 of every decoded sample with STREAMINFO's.
    const bool matched = FLAC__stream_decoder_finish (asDecoder (decoder.get()));
    finished = true;

    if (! matched && signatureSet)
        damageText = "the decoded audio does not match the MD5 signature in its header, so the file is damaged";
    else
        verified = true;
}

void FlacReader::seekTo (juce::int64 sample)
{
    // Not set again later, even by a seek back to sample 0, so finishStream does not run for this
    // reader after a seek.
    inOrderFromStart = false;
    verified = false;

    if (finished && ! startDecoder())
    {
        noteDamage ("the stream cannot be decoded again", sample);
        return;
    }

    bufferStart = bufferLength = 0;
    // Set before the seek, because libFLAC delivers the target frame from inside that call and
    // write accepts only a frame starting at nextDecoded. With 4096-sample frames, a seek to 10000
    // hands over 10000 to 12287, the last 2288 samples of its frame.
    nextDecoded = sample;

    // A seek can succeed after passing damaged bytes, so a pending error counts as damage in both
    // cases.
    if (! FLAC__stream_decoder_seek_absolute (asDecoder (decoder.get()), (FLAC__uint64) sample))
        noteDamage (pendingError >= 0 ? errorWords (pendingError) : "seeking failed", sample);
    else if (pendingError >= 0)
        noteDamage (errorWords (pendingError), sample);
}

bool FlacReader::readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                              juce::int64 startSampleInFile, int numSamples)
{
    // Shortens numSamples, taken by reference, to what the file holds and zeros the rest. With
    // 1000 samples in the file, a read of 512 at 800 leaves 200 to decode and 312 zeros, and still
    // returns true.
    clearSamplesBeyondAvailableLength (destSamples, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples,
                                       lengthInSamples);

    const auto zeroRest = [&]
    {
        for (int ch = 0; ch < numDestChannels; ++ch)
            if (destSamples[ch] != nullptr)
                std::fill_n (destSamples[ch] + startOffsetInDestBuffer, numSamples, 0);
    };

    while (numSamples > 0 && valid && damageText.empty())
    {
        if (startSampleInFile >= bufferStart && startSampleInFile < bufferStart + bufferLength)
        {
            const auto from = (size_t) (startSampleInFile - bufferStart);
            // With samples 4096 to 8191 in the reservoir, a read of 512 at 8000 copies 192 from
            // offset 3904; the next passes decode another frame for the remaining 320.
            const auto n = (int) std::min<juce::int64> (numSamples, bufferStart + bufferLength - startSampleInFile);

            for (int ch = 0; ch < std::min (numDestChannels, (int) reservoir.size()); ++ch)
                if (destSamples[ch] != nullptr)
                    std::copy_n (reservoir[(size_t) ch].data() + from, n, destSamples[ch] + startOffsetInDestBuffer);

            startOffsetInDestBuffer += n;
            startSampleInFile += n;
            numSamples -= n;
        }
        else if (startSampleInFile == nextDecoded && ! finished)
        {
            // The result can be dropped: a failure shows in damageText, which the loop condition
            // tests.
            decodeNextFrame();
        }
        else
        {
            // libFLAC's seek decodes the frame holding the target and hands it over from there.
            seekTo (startSampleInFile);
            // Without this check, a seek that reports success but delivers no frame would be
            // repeated endlessly.
            if (damageText.empty() && ! (startSampleInFile >= bufferStart && startSampleInFile < bufferStart + bufferLength))
                noteDamage ("no audio at the position sought", startSampleInFile);
        }
    }

    if (numSamples > 0)
    {
        zeroRest();
        return false;
    }

    return true;
}

} // namespace render
