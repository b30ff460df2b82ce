/*
 * Turns the interleaved bytes of a mono or stereo WAV data chunk into one float array per channel.
 * The unpacking relies on handles() having accepted the layout. read() settles the silence past
 * the end, seeks once, then alternates between filling the byte buffer and unpacking it.
 * Successive reads share that buffer and the stream's position, so one object serves one read() at
 * a time.
 */
#include "input/WavSamples.h"

#include <cstring>
#include <limits>

#if defined(__x86_64__) || defined(__i386__)
 #include <immintrin.h>
 #define KDV_WAV_SSSE3 1
#endif

namespace render
{
namespace
{
    constexpr int framesAtATime = 16384;

    // JUCE's reader: the integer left-justified to 32 bits, then as its convertFixedToFloat.
    const float fromFixed = 1.0f / (float) std::numeric_limits<int>::max();

    template <int bytes>
    int leftJustified (const unsigned char* p) noexcept
    {
        // Unsigned, so a shift into the top bit is well defined. Three bytes 01 02 03 shift by 8,
        // 16 and 24 to give 0x03020100.
        std::uint32_t v = 0;
        for (int b = 0; b < bytes; ++b)
            v |= (std::uint32_t) p[b] << (8 * (4 - bytes + b));
        return (int) v;
    }

    template <int bytes, int channels>
    void unpack (const char* in, float* const* out, int numFrames) noexcept
    {
        const auto* p = reinterpret_cast<const unsigned char*> (in);
        // The divisor in fromFixed, 2^31 - 1, rounds to 2^31 as a float, so the lowest sample
        // gives exactly -1.0 and a 16-bit 0x4000 gives 0.5.
        for (int i = 0; i < numFrames; ++i)
            for (int c = 0; c < channels; ++c)
                out[c][i] = (float) leftJustified<bytes> (p + (i * channels + c) * bytes) * fromFixed;
    }

    template <int channels>
    void unpackFloat (const char* in, float* const* out, int numFrames) noexcept
    {
        for (int i = 0; i < numFrames; ++i)
            for (int c = 0; c < channels; ++c)
                std::memcpy (&out[c][i], in + (i * channels + c) * 4, 4);
    }

   #if KDV_WAV_SSSE3
    // 24-bit samples four at a time: one byte shuffle places each in the top three bytes of
    // an integer; the conversion and the multiply are the scalar ones, lane by lane. Reads up
    // to 4 bytes past the frames (the buffer has room).
    __attribute__ ((target ("ssse3"))) inline __m128 four24 (const char* p) noexcept
    {
        // An index of -128 has its top bit set, which makes the shuffle write zero: the low byte
        // of each lane, as in leftJustified<3>.
        const __m128i toTop = _mm_setr_epi8 (-128, 0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11);
        const __m128i v = _mm_shuffle_epi8 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (p)), toTop);
        return _mm_mul_ps (_mm_cvtepi32_ps (v), _mm_set1_ps (fromFixed));
    }

    __attribute__ ((target ("ssse3"))) void unpack24Ssse3 (const char* in, float* const* out, int numFrames, int channels) noexcept
    {
        int i = 0;
        if (channels == 2)
            for (; i + 4 <= numFrames; i += 4)
            {
                const __m128 a = four24 (in + i * 6), b = four24 (in + i * 6 + 12); // L0 R0 L1 R1, L2 R2 L3 R3
                _mm_storeu_ps (out[0] + i, _mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0)));
                _mm_storeu_ps (out[1] + i, _mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1)));
            }
        else
            for (; i + 4 <= numFrames; i += 4)
                _mm_storeu_ps (out[0] + i, four24 (in + i * 3));

        // The zero to three frames left over go through the scalar code: of 10 stereo frames, 8
        // are done above and the last 2 start at byte 48.
        float* rest[2] { out[0] + i, channels > 1 ? out[1] + i : nullptr };
        if (channels == 2)
            unpack<3, 2> (in + i * 6, rest, numFrames - i);
        else
            unpack<3, 1> (in + i * 3, rest, numFrames - i);
    }

    // The target attribute compiles SSSE3 code whatever the build flags, so the CPU must be asked
    // before that code is called.
    const bool hasSsse3 = __builtin_cpu_supports ("ssse3");
   #endif

    template <int channels>
    void unpack (const char* in, float* const* out, int numFrames, int bytesPerSample, bool isFloat) noexcept
    {
        if (isFloat)
            unpackFloat<channels> (in, out, numFrames);
        else if (bytesPerSample == 2)
            unpack<2, channels> (in, out, numFrames);
        else
        {
           #if KDV_WAV_SSSE3
            if (hasSsse3)
                return unpack24Ssse3 (in, out, numFrames, channels);
           #endif
            unpack<3, channels> (in, out, numFrames);
        }
    }
}

bool WavSamples::handles (int channels, int bits, bool floating) noexcept
{
    // Other integer widths must stay out: unpack takes whatever is not 2 bytes wide as 3.
    return (channels == 1 || channels == 2) && (floating ? bits == 32 : (bits == 16 || bits == 24));
}

// The 16 spare bytes cover the last 16-byte load of a full buffer, which uses only 12 of its
// bytes.
WavSamples::WavSamples (juce::InputStream& s, juce::int64 at, int channels, int bits, bool floating, juce::int64 frames)
    : stream (s), dataAt (at), numChannels (channels), bytesPerSample (bits / 8), isFloat (floating), length (frames),
      bytes ((size_t) (framesAtATime * channels * (bits / 8) + 16))
{
    jassert (handles (channels, bits, floating));
}

bool WavSamples::read (juce::AudioBuffer<float>& buffer, int numFrames, juce::int64 position)
{
    jassert (buffer.getNumChannels() >= numChannels && buffer.getNumSamples() >= numFrames);
    float* out[2] {};
    for (int c = 0; c < numChannels; ++c)
        out[c] = buffer.getWritePointer (c);

    // Past the end: silence, as JUCE's reader gives.
    const int available = (int) juce::jlimit<juce::int64> (0, numFrames, length - position);
    // With 100 frames in all, a read of 20 from frame 90 has 10 available and clears the other 10.
    for (int c = 0; c < numChannels; ++c)
        std::fill (out[c] + available, out[c] + numFrames, 0.0f);

    // A read wholly past the end succeeds without touching the stream.
    if (available == 0)
        return true;

    const int frameBytes = numChannels * bytesPerSample;
    if (! stream.setPosition (dataAt + position * frameBytes))
        return false;

    for (int done = 0; done < available;)
    {
        const int n = std::min (framesAtATime, available - done);
        const int wanted = n * frameBytes;
        const int got = std::max (0, stream.read (bytes.data(), wanted));
        // A cut-off file: the rest reads as silence (the stream notes the short read).
        std::fill (bytes.begin() + got, bytes.begin() + wanted, 0);

        float* to[2] { out[0] + done, numChannels > 1 ? out[1] + done : nullptr };
        if (numChannels == 1)
            unpack<1> (bytes.data(), to, n, bytesPerSample, isFloat);
        else
            unpack<2> (bytes.data(), to, n, bytesPerSample, isFloat);
        // Advances by the frames asked for, not those received, so the loop ends even when the
        // stream has run dry.
        done += n;
    }

    return true;
}

} // namespace render
