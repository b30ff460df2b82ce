#include "engine/FileRender.h"

#include "engine/LimiterRecordFile.h"
#include "engine/ObserverThread.h"
#include "engine/ProcessorSetup.h"
#include "engine/RateConverter.h"
#include "engine/WrittenLength.h"

#include "errors/RenderError.h"
#include "input/InputAudio.h"
#include "input/InputTags.h"
#include "input/SndfileReader.h"
#include "loudness/GainSearch.h"
#include "measure/LoudnessMeter.h"
#include "measure/MeterPair.h"
#include "measure/RunStats.h"
#include "output/OutputSizeLimit.h"
#include "output/OutputWriter.h"
#include "output/StagedFile.h"
#include "output/StandardOutput.h"
#include "output/TagWriter.h"
#include "Processor.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>

namespace render
{
namespace
{
    void throwIfInterrupted (const std::atomic<bool>* cancel)
    {
        if (cancel != nullptr && cancel->load())
            throw RenderError (RenderError::Kind::interrupted, "interrupted; the output was not written");
    }

    LevelFigures figuresOf (const LoudnessMeter& loudness)
    {
        LevelFigures f;
        f.peakDbfs = loudness.peakDbfs();
        f.rmsDbfs = loudness.rmsDbfs();
        f.integratedLufs = loudness.integratedLufs();
        f.loudnessOfWholeLength = loudness.loudnessOfWholeLength();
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
    // Finishes in all, with the corrections of the ceiling: bounded, so a file whose
    // ceiling cannot be met is still written, and said to be over it.
    constexpr int maxFinishes = 6;
    // Where a finish reads over the ceiling, the limiter's ceiling goes down by the excess
    // and this much more; by this much in all, at most.
    constexpr double ceilingStepDb = 0.02;
    constexpr double maxCeilingCorrectionDb = 6.0;
    // A true peak this little over the ceiling is at it: below what the figures show.
    constexpr double overCeilingToleranceDb = 0.004;
    // How far above the gain that reaches the target unlimited the limiter may be pushed.
    constexpr double maxExtraGainDb = 30.0;
    constexpr double lowestLufs = -70.0; // the absolute gate: no quieter render gets a gain

    std::unique_ptr<juce::AudioFormatReader> openStagedRender (StagedFile& staged)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (staged.readBack().release(), true));
        if (reader == nullptr)
            failOutput ("cannot write " + staged.shownName() + ": its staged render cannot be read back");
        return reader;
    }
    // The finish's output to the loudness meter and to the caller's observers (the plot
    // draws the file that was written, not the first pass).
    struct OutputFanOut : RenderObserver
    {
        std::vector<RenderObserver*> to;

        void outputAudio (juce::int64 position, const juce::AudioBuffer<float>& audio, int start, int numFrames) override
        {
            for (auto* o : to)
                o->outputAudio (position, audio, start, numFrames);
        }

        void limiterGain (juce::int64 position, const float* gains, int numFrames) override
        {
            for (auto* o : to)
                o->limiterGain (position, gains, numFrames);
        }
    };

    struct DecodedFigures
    {
        LevelFigures figures;
        juce::int64 overFullScale = 0;
        juce::int64 frames = 0; // as many as the decoder gives
        double sampleRate = 0;  // the decoder's: opusfile gives 48 kHz, whatever the file's rate
    };

    /** The figures of an encoded file as a decoder gives it back: its own length, its own
        peaks (the encoder's overshoot included). */
    DecodedFigures measureDecoded (StagedFile& staged, const std::atomic<bool>* cancel, LoudnessMeter::TruePeakReading reading,
                                   const std::function<void (juce::int64 done, juce::int64 total)>& progress)
    {
        auto stream = staged.readBack();
        std::string damage;
        auto reader = openSndfileReader (stream, damage, true);
        if (reader == nullptr)
            failWrittenFile (staged, readBackFailure (damage));

        const auto numChannels = (int) reader->numChannels;
        LoudnessMeter meter (LoudnessMeter::Side::output, numChannels, reader->sampleRate, reading);
        constexpr int chunkFrames = 16384;
        juce::AudioBuffer<float> buffer (numChannels, chunkFrames);
        DecodedFigures decoded;

        for (juce::int64 position = 0; position < reader->lengthInSamples; position += chunkFrames)
        {
            throwIfInterrupted (cancel);

            const auto n = (int) std::min<juce::int64> (chunkFrames, reader->lengthInSamples - position);
            if (! reader->read (&buffer, 0, n, position, true, true))
                failWrittenFile (staged, "the file cannot be decoded to its end (" + sndfileDamage (*reader) + ")");

            for (int ch = 0; ch < numChannels; ++ch)
                for (int i = 0; i < n; ++i)
                    decoded.overFullScale += std::abs (buffer.getSample (ch, i)) > 1.0f ? 1 : 0;

            meter.outputAudio (position, buffer, 0, n);
            if (progress)
                progress (position + n, reader->lengthInSamples);
        }

        decoded.figures = figuresOf (meter);
        decoded.frames = reader->lengthInSamples;
        decoded.sampleRate = reader->sampleRate;
        return decoded;
    }
}

FileRenderResult renderFile (cp::Processor& processor, InputAudio& input, const juce::File& output,
                             const FileRenderSettings& settings, const std::vector<RenderObserver*>& extraObservers)
{
    const auto& reader = input.reader();
    const auto numChannels = (int) reader.numChannels;
    const auto sampleRate = reader.sampleRate;

    // The processor runs at the input's rate; the file may be written at another, resampled
    // after the compressor and before any loudness finish, so every output figure, the
    // finish's included, is of the file as written.
    const auto outputRate = settings.format.rateFor (sampleRate);
    const auto outputFrames = RateConverter::lengthAt (reader.lengthInSamples, sampleRate, outputRate);

    prepareProcessor (processor, numChannels, sampleRate, settings.blockSize);

    RunStats stats (processor.apvts.getRawParameterValue ("cp_threshold")->load());
    LoudnessMeter inputLoudness (LoudnessMeter::Side::input, numChannels, sampleRate);
    LoudnessMeter outputLoudness (LoudnessMeter::Side::output, numChannels, outputRate);

    std::vector<RenderObserver*> observers { &stats };
    observers.insert (observers.end(), extraObservers.begin(), extraObservers.end());

    EngineSettings engine;
    engine.blockSize = settings.blockSize;
    engine.cancel = settings.cancel;
    // The phase that writes the file encodes a lossy one: the finish, or the render without one.
    const auto encodingPhase = settings.finish ? RenderPhase::finish : RenderPhase::rendering;
    const auto tell = [&settings, encodingPhase] (RenderPhase phase, int pass, juce::int64 done, juce::int64 total)
    {
        if (settings.progress)
            settings.progress ({ phase, pass, done, total, settings.format.isLossy() && phase == encodingPhase });
    };
    if (settings.progress)
        engine.progress = [&tell, total = reader.lengthInSamples] (juce::int64 done) { tell (RenderPhase::rendering, 1, done, total); };
    engine.readerObserver = &inputLoudness;
    engine.writerObserver = &outputLoudness;
    engine.outputRate = outputRate;

    // Stereo without a finish: both meters' filters run together on the writer's thread, the
    // input's frames kept for them by the reader's (the same figures, for less), also when
    // the output is resampled (the meters then at two rates).
    std::optional<MeterPair> meterPair;
    if (! settings.finish && numChannels == 2)
    {
        const int blockSize = std::max (1, settings.blockSize);
        // Resampled, the output lags further by what libsoxr holds: less than a chunk.
        const int resamplerChunks = outputRate != sampleRate ? 2 : 0;
        const int framesInFlight = (engine.numChunks + 2 + resamplerChunks) * (engine.chunkFrames + blockSize)
                                 + processor.getLatencySamples();
        meterPair.emplace (inputLoudness, outputLoudness, framesInFlight, engine.numChunks + 4 + resamplerChunks, sampleRate,
                           outputRate);
        engine.readerObserver = &meterPair->readerSide();
        engine.writerObserver = &meterPair->writerSide();
    }

    const auto started = juce::Time::getMillisecondCounterHiRes();
    FileRenderResult result;
    auto& phases = result.phases;
    // Runs `step`, adding its wall time to `seconds`.
    const auto timed = [] (double& seconds, auto&& step)
    {
        const auto before = juce::Time::getMillisecondCounterHiRes();
        step();
        seconds += 0.001 * (juce::Time::getMillisecondCounterHiRes() - before);
    };
    const auto decodeWritten = [&] (StagedFile& written, LoudnessMeter::TruePeakReading reading, int pass)
    {
        ++phases.decodes;
        std::optional<DecodedFigures> figures;
        timed (phases.decodeSeconds, [&]
        {
            figures = measureDecoded (written, settings.cancel, reading, [&] (juce::int64 done, juce::int64 total)
                                      { tell (RenderPhase::decoding, pass, done, total); });
        });
        return figures;
    };
    result.format = settings.format.atRate (outputRate);
    result.figures.rate.inputHz = sampleRate;
    result.figures.rate.outputHz = outputRate;
    if (outputRate != sampleRate)
        result.figures.rate.why = settings.format.rate > 0 ? "--rate" : juce::String (settings.format.rateRefusal (sampleRate));

    const auto& finish = settings.finish;
    std::unique_ptr<LoudnessMeter> finishedLoudness;

    // A file whose size fields cannot hold the render is refused before any of it is done.
    if (const auto problem = sizeLimitProblem (settings.format, outputFrames, numChannels, outputRate,
                                               dataSizeLimit (settings.format));
        ! problem.empty())
        failOutput ("cannot write \"" + output.getFullPathName().toStdString() + "\": " + problem);

    // The output, created exclusively and written through its descriptor; the size check
    // catches a disk that filled up without a failed write being reported.
    const auto stageOutput = [&] (std::optional<StagedFile>& staged)
    {
        staged.emplace (output);
        return createOutputWriter (*staged, result.format, outputRate, numChannels);
    };
    // The input's tags are read before anything is written; they go into each staged output
    // once its writer has finished it.
    const auto tags = chosenTags (! settings.tags.keepInput ? Tags()
                                  : settings.inputTags       ? *settings.inputTags
                                  : input.file != juce::File() ? readInputTags (input.file) : Tags(),
                                  settings.tags);
    const auto completeOutput = [&] (StagedFile& staged, std::unique_ptr<juce::AudioFormatWriter> writer)
    {
        finishOutputWriter (std::move (writer), output);
        result.tags = writeTags (staged, result.format, tags, settings.cancel);
    };
    const auto checkLength = [&] (const StagedFile& staged, int bytesPerSample)
    {
        if (staged.size() < result.engine.frames * numChannels * bytesPerSample)
            failOutput ("cannot write " + staged.shownName() + ": "
                        + (staged.writeFailure().empty() ? std::string ("the file came out short (disk full?)") : staged.writeFailure()));
    };

    std::optional<DecodedFigures> decoded;

    {
        std::optional<StagedFile> staged;

        if (! finish)
        {
            timed (phases.renderSeconds, [&]
            {
                auto writer = stageOutput (staged);
                result.engine = renderStream (processor, input, *writer, engine, observers);
                if (meterPair)
                    meterPair->finish();
                completeOutput (*staged, std::move (writer));
            });
        }
        else
        {
            // A format or rate the output cannot take is refused now, not after the first pass.
            {
                StagedFile probe (output);
                createOutputWriter (probe, result.format, outputRate, numChannels);
            }

            // The first pass, in float so nothing clips before the gain; never committed, so
            // removed when done. With a loudness target, the writer's thread also records
            // what predicting the limiter's effect needs, in place of the output meter.
            StagedFile firstPass (output);
            std::unique_ptr<LimiterRecordFile> record;
            if (finish->hasLoudness())
            {
                record = std::make_unique<LimiterRecordFile> (output, numChannels, outputRate, finish->ceilingDbtp,
                                                              finish->lufs - lowestLufs + maxExtraGainDb + maxCeilingCorrectionDb,
                                                              settings.cancel);
                engine.writerObserver = record.get();
            }
            timed (phases.renderSeconds, [&]
            {
                OutputFormat floatWav;
                floatWav.bits = 32;
                auto passWriter = createOutputWriter (firstPass, floatWav, outputRate, numChannels);
                result.engine = renderStream (processor, input, *passWriter, engine, observers);
            });
            checkLength (firstPass, 4);

            auto& outcome = result.figures.loudness;
            outcome.applied = true;
            outcome.target = *finish;
            double gainDb = 0.0;
            double limiterCeiling = finish->ceilingDbtp;

            // The gain whose predicted loudness, after the limiter, meets the target. The
            // limiter only takes loudness away, so it is never below the unlimited gain.
            const auto searchGain = [&] (double startDb, double predictionBiasLu)
            {
                const auto unlimitedDb = loudnessGainDb (*finish, outcome.renderedLufs);
                double found = startDb;
                timed (phases.predictSeconds, [&]
                {
                    found = searchGainDb ([&] (double g)
                                          {
                                              auto at = record->predictLufs (g, limiterCeiling);
                                              at.lufs += predictionBiasLu;
                                              return at;
                                          }, finish->lufs,
                                          startDb, unlimitedDb - 1.0, unlimitedDb + maxExtraGainDb, searchToleranceLu);
                });
                return found;
            };

            if (record != nullptr)
            {
                timed (phases.predictSeconds, [&] { record->finish(); });
                outcome.renderedLufs = record->renderedLufs();
                if (std::isfinite (outcome.renderedLufs))
                    gainDb = searchGain (loudnessGainDb (*finish, outcome.renderedLufs), 0.0);
            }
            else
            {
                outcome.renderedLufs = outputLoudness.integratedLufs();
            }

            // Finished, then measured as a listener's meter reads the file: as written, or
            // decoded. Where the true peak reads over the ceiling, the limiter's own ceiling
            // is lowered by the excess; where the loudness misses, the miss corrects the gain
            // (the prediction's error at this gain taken to hold near it); and it is finished again.
            double writtenLufs = -HUGE_VAL, writtenTruePeak = -120.0;
            for (int pass = 1, corrections = 0;; ++pass)
            {
                finishedLoudness = std::make_unique<LoudnessMeter> (LoudnessMeter::Side::output, numChannels, outputRate,
                                                                    LoudnessMeter::TruePeakReading::everyMeter);
                OutputFanOut finishObservers;
                finishObservers.to.push_back (finishedLoudness.get());
                for (auto* o : extraObservers)
                {
                    o->outputRestarts (outputRate);
                    finishObservers.to.push_back (o);
                }
                phases.finishes = pass;
                timed (phases.finishSeconds, [&]
                {
                    auto writer = stageOutput (staged);
                    auto stagedRender = openStagedRender (firstPass);
                    auto peaks = record != nullptr ? record->readPeaks() : nullptr;
                    const auto frames = stagedRender->lengthInSamples;
                    // The written file is measured beside the writing, on a thread of its own.
                    ObserverThread measuring (finishObservers, numChannels, 16384);
                    const auto finished = finishLoudness (*stagedRender, *writer, gainDb, limiterCeiling, settings.cancel,
                                                          &measuring, outcome, peaks.get(),
                                                          [&] (juce::int64 done) { tell (RenderPhase::finish, pass, done, frames); });
                    result.engine.samplesOverFullScale = finished.samplesOverFullScale;
                    phases.limiterCpuSeconds += finished.limiterCpuSeconds;
                    phases.writeCpuSeconds += finished.writeCpuSeconds + measuring.finish();
                    completeOutput (*staged, std::move (writer));
                });
                outcome.finishes = pass;

                if (result.format.isLossy())
                {
                    checkLength (*staged, result.format.pcmBytesPerSample());
                    decoded = decodeWritten (*staged, LoudnessMeter::TruePeakReading::everyMeter, pass);
                    writtenLufs = decoded->figures.integratedLufs;
                    writtenTruePeak = decoded->figures.truePeakDbtp;
                }
                else
                {
                    writtenLufs = finishedLoudness->integratedLufs();
                    writtenTruePeak = finishedLoudness->truePeakDbtp();
                }

                if (pass == maxFinishes)
                    break;

                const auto over = writtenTruePeak - finish->ceilingDbtp;
                const bool predicted = record != nullptr && std::isfinite (outcome.renderedLufs);
                if (over > 0.0 && limiterCeiling - over - ceilingStepDb >= finish->ceilingDbtp - maxCeilingCorrectionDb)
                {
                    const auto biasLu = predicted && std::isfinite (writtenLufs)
                                      ? writtenLufs - record->predictLufs (gainDb, limiterCeiling).lufs : 0.0;
                    limiterCeiling -= over + ceilingStepDb;
                    if (predicted)
                        gainDb = searchGain (gainDb, biasLu);
                    continue;
                }

                if (! predicted || ! std::isfinite (writtenLufs) || std::abs (finish->lufs - writtenLufs) <= closeEnoughLu
                    || corrections == maxCorrections)
                    break;

                const auto corrected = searchGain (gainDb, writtenLufs - record->predictLufs (gainDb, limiterCeiling).lufs);
                if (std::abs (corrected - gainDb) < 1.0e-3)
                    break;
                gainDb = corrected;
                ++corrections;
            }

            outcome.limiterCeilingDbtp = limiterCeiling;
            outcome.overCeilingDb = writtenTruePeak - finish->ceilingDbtp > overCeilingToleranceDb
                                  ? writtenTruePeak - finish->ceilingDbtp : 0.0;
            if (finish->hasLoudness() && std::isfinite (outcome.renderedLufs) && std::isfinite (writtenLufs)
                && std::abs (writtenLufs - finish->lufs) > outcome.toleranceLu())
                outcome.missedByLu = writtenLufs - finish->lufs;
        }

        // Every output is read back: a full disk on the last flush must not pass for a render.
        if (result.format.isLossy())
        {
            if (! decoded)
                decoded = decodeWritten (*staged, LoudnessMeter::TruePeakReading::annex2, 1);
            checkDecodedLength (*staged, decoded->frames, RateConverter::lengthAt (result.engine.frames, outputRate, decoded->sampleRate));
        }
        else
        {
            tell (RenderPhase::checking, 1, 0, result.engine.frames);
            timed (phases.checkSeconds, [&] { checkWrittenLength (*staged, result.format, result.engine.frames, numChannels); });
        }

        result.written.format = result.format;
        result.written.sampleRate = outputRate;
        result.written.numChannels = numChannels;
        result.written.frames = decoded ? decoded->frames : result.engine.frames;
        result.written.bytes = staged->size();

        throwIfInterrupted (settings.cancel);

        if (output == juce::File())
            copyToStandardOutput (*staged, settings.cancel);
        else
            staged->commit (settings.overwrite);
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
