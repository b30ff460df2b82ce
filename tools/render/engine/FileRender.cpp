#include "engine/FileRender.h"

#include "engine/LimiterRecordFile.h"
#include "engine/ProcessorSetup.h"
#include "engine/WrittenLength.h"

#include "errors/RenderError.h"
#include "input/InputAudio.h"
#include "input/SndfileReader.h"
#include "loudness/GainSearch.h"
#include "measure/LoudnessMeter.h"
#include "measure/RunStats.h"
#include "output/OutputSizeLimit.h"
#include "output/OutputWriter.h"
#include "output/StagedFile.h"
#include "output/WavWriter.h"
#include "Processor.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace render
{
namespace
{
    LevelFigures figuresOf (const LoudnessMeter& loudness)
    {
        LevelFigures f;
        f.peakDbfs = loudness.peakDbfs();
        f.rmsDbfs = loudness.rmsDbfs();
        f.integratedLufs = loudness.integratedLufs();
        f.loudnessRangeLu = loudness.rangeLu();
        f.truePeakDbtp = loudness.truePeakDbtp();
        return f;
    }

    // The finished file's loudness is predicted from a record of the first pass; where the
    // prediction misses by more than this, the finish is corrected and done again.
    constexpr double closeEnoughLu = 0.05;
    // The prediction is searched to this; finer is lost in the meter's 0.01 LU bins.
    constexpr double searchToleranceLu = 0.02;
    constexpr int maxCorrections = 2;
    // How far above the gain that reaches the target unlimited the limiter may be pushed.
    constexpr double maxExtraGainDb = 30.0;
    constexpr double lowestLufs = -70.0; // the absolute gate: no quieter render gets a gain

    std::unique_ptr<juce::AudioFormatReader> openStagedRender (StagedFile& staged)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (staged.readBack().release(), true));
        if (reader == nullptr)
            failOutput ("cannot read back the staged render \"" + staged.temporary().getFullPathName().toStdString() + "\"");
        return reader;
    }
    struct DecodedFigures
    {
        LevelFigures figures;
        juce::int64 overFullScale = 0;
        juce::int64 frames = 0; // as many as the decoder gives
    };

    /** The figures of an encoded file as a decoder gives it back: its own length, its own
        peaks (the encoder's overshoot included). */
    DecodedFigures measureDecoded (StagedFile& staged)
    {
        auto stream = staged.readBack();
        std::string damage;
        auto reader = openSndfileReader (stream, damage, true);
        if (reader == nullptr)
            failWrittenFile (staged, readBackFailure (damage));

        const auto numChannels = (int) reader->numChannels;
        LoudnessMeter meter (LoudnessMeter::Side::output, numChannels, reader->sampleRate);
        constexpr int chunkFrames = 16384;
        juce::AudioBuffer<float> buffer (numChannels, chunkFrames);
        DecodedFigures decoded;

        for (juce::int64 position = 0; position < reader->lengthInSamples; position += chunkFrames)
        {
            const auto n = (int) std::min<juce::int64> (chunkFrames, reader->lengthInSamples - position);
            if (! reader->read (&buffer, 0, n, position, true, true))
                failWrittenFile (staged, "the file cannot be decoded to its end (" + sndfileDamage (*reader) + ")");

            for (int ch = 0; ch < numChannels; ++ch)
                for (int i = 0; i < n; ++i)
                    decoded.overFullScale += std::abs (buffer.getSample (ch, i)) > 1.0f ? 1 : 0;

            meter.outputAudio (position, buffer, 0, n);
        }

        decoded.figures = figuresOf (meter);
        decoded.frames = reader->lengthInSamples;
        return decoded;
    }
}

FileRenderResult renderFile (cp::Processor& processor, InputAudio& input, const juce::File& output,
                             const FileRenderSettings& settings, const std::vector<RenderObserver*>& extraObservers)
{
    const auto& reader = input.reader();
    const auto numChannels = (int) reader.numChannels;
    const auto sampleRate = reader.sampleRate;

    prepareProcessor (processor, numChannels, sampleRate, settings.blockSize);

    RunStats stats (processor.apvts.getRawParameterValue ("cp_threshold")->load());
    LoudnessMeter inputLoudness (LoudnessMeter::Side::input, numChannels, sampleRate);
    LoudnessMeter outputLoudness (LoudnessMeter::Side::output, numChannels, sampleRate);

    std::vector<RenderObserver*> observers { &stats };
    observers.insert (observers.end(), extraObservers.begin(), extraObservers.end());

    EngineSettings engine;
    engine.blockSize = settings.blockSize;
    engine.cancel = settings.cancel;
    engine.progress = settings.progress;
    engine.readerObserver = &inputLoudness;
    engine.writerObserver = &outputLoudness;

    const auto started = juce::Time::getMillisecondCounterHiRes();
    FileRenderResult result;

    const auto& finish = settings.finish;
    std::unique_ptr<LoudnessMeter> finishedLoudness;

    // A file whose size fields cannot hold the render is refused before any of it is done.
    if (const auto problem = sizeLimitProblem (settings.format, reader.lengthInSamples, numChannels, sampleRate,
                                               dataSizeLimit (settings.format));
        ! problem.empty())
        failOutput ("cannot write \"" + output.getFullPathName().toStdString() + "\": " + problem);

    // The output, created exclusively and written through its descriptor; the size check
    // catches a disk that filled up without a failed write being reported.
    const auto stageOutput = [&] (std::optional<StagedFile>& staged)
    {
        staged.emplace (output);
        return createOutputWriter (*staged, settings.format, sampleRate, numChannels);
    };
    const auto checkLength = [&] (const StagedFile& staged, int bytesPerSample)
    {
        if (staged.size() < result.engine.frames * numChannels * bytesPerSample)
            failOutput ("cannot write \"" + output.getFullPathName().toStdString() + "\": the file came out short (disk full?)");
    };

    std::optional<DecodedFigures> decoded;

    {
        std::optional<StagedFile> staged;

        if (! finish)
        {
            auto writer = stageOutput (staged);
            result.engine = renderStream (processor, input, *writer, engine, observers);
            finishOutputWriter (std::move (writer), output);
        }
        else
        {
            // The first pass, in float so nothing clips before the gain; never committed, so
            // removed when done. With a loudness target, the writer's thread also records
            // what predicting the limiter's effect needs, in place of the output meter.
            StagedFile firstPass (output);
            std::unique_ptr<LimiterRecordFile> record;
            if (finish->hasLoudness())
            {
                record = std::make_unique<LimiterRecordFile> (output, numChannels, sampleRate, finish->ceilingDbtp,
                                                              finish->lufs - lowestLufs + maxExtraGainDb);
                engine.writerObserver = record.get();
            }
            {
                auto passWriter = createWavWriter (firstPass.createStream(), sampleRate, numChannels, 32);
                result.engine = renderStream (processor, input, *passWriter, engine, observers);
            }
            checkLength (firstPass, 4);

            auto& outcome = result.figures.loudness;
            outcome.applied = true;
            outcome.target = *finish;
            double gainDb = 0.0;

            // The gain whose predicted loudness, after the limiter, meets the target. The
            // limiter only takes loudness away, so it is never below the unlimited gain.
            const auto searchGain = [&] (double startDb, double predictionBiasLu)
            {
                const auto unlimitedDb = loudnessGainDb (*finish, outcome.renderedLufs);
                return searchGainDb ([&] (double g)
                                     {
                                         auto at = record->predictLufs (g);
                                         at.lufs += predictionBiasLu;
                                         return at;
                                     }, finish->lufs,
                                     startDb, unlimitedDb - 1.0, unlimitedDb + maxExtraGainDb, searchToleranceLu);
            };

            if (record != nullptr)
            {
                record->finish();
                outcome.renderedLufs = record->renderedLufs();
                if (std::isfinite (outcome.renderedLufs))
                    gainDb = searchGain (loudnessGainDb (*finish, outcome.renderedLufs), 0.0);
            }
            else
            {
                outcome.renderedLufs = outputLoudness.integratedLufs();
            }

            for (int correction = 0;; ++correction)
            {
                finishedLoudness = std::make_unique<LoudnessMeter> (LoudnessMeter::Side::output, numChannels, sampleRate);
                {
                    auto writer = stageOutput (staged);
                    auto stagedRender = openStagedRender (firstPass);
                    auto peaks = record != nullptr ? record->readPeaks() : nullptr;
                    result.engine.samplesOverFullScale = finishLoudness (*stagedRender, *writer, gainDb, finish->ceilingDbtp,
                                                                         settings.cancel, finishedLoudness.get(), outcome,
                                                                         peaks.get());
                    finishOutputWriter (std::move (writer), output);
                }

                if (record == nullptr || ! std::isfinite (outcome.renderedLufs) || correction == maxCorrections)
                    break;

                // Where the prediction missed, its error at this gain is taken to hold near it.
                const auto lufs = finishedLoudness->integratedLufs();
                if (! std::isfinite (lufs) || std::abs (finish->lufs - lufs) <= closeEnoughLu)
                    break;

                const auto corrected = searchGain (gainDb, lufs - record->predictLufs (gainDb).lufs);
                if (std::abs (corrected - gainDb) < 1.0e-3)
                    break;
                gainDb = corrected;
            }
        }

        // Every output is read back: a full disk on the last flush must not pass for a render.
        if (settings.format.isLossy())
        {
            decoded = measureDecoded (*staged);
            checkDecodedLength (*staged, decoded->frames, result.engine.frames);
        }
        else
        {
            checkWrittenLength (*staged, settings.format, result.engine.frames, numChannels);
        }

        if (settings.cancel != nullptr && settings.cancel->load())
            throw RenderError (RenderError::Kind::interrupted, "interrupted; the output was not written");

        staged->commit();
    }

    result.wallSeconds = 0.001 * (juce::Time::getMillisecondCounterHiRes() - started);

    auto& f = result.figures;
    f.input = figuresOf (inputLoudness);
    f.output = decoded ? decoded->figures : figuresOf (finish ? *finishedLoudness : outputLoudness);
    f.maxReductionDb = stats.maxReductionDb();
    f.meanReductionDb = stats.meanReductionAboveThresholdDb();
    f.thresholdDb = stats.thresholdDb();
    f.fractionAboveThreshold = stats.fractionAboveThreshold();
    f.samplesOverFullScale = decoded ? decoded->overFullScale : result.engine.samplesOverFullScale;
    return result;
}

} // namespace render
