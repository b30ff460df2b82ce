#include "engine/FileRender.h"

#include "input/InputAudio.h"
#include "measure/LoudnessMeter.h"
#include "Processor.h"
#include "errors/RenderError.h"
#include "measure/RunStats.h"
#include "output/StagedFile.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace render
{
namespace
{
    LevelFigures figuresOf (float peak, float rms, const LoudnessMeter& loudness)
    {
        LevelFigures f;
        f.peakDbfs = peak;
        f.rmsDbfs = rms;
        f.integratedLufs = loudness.integratedLufs();
        f.loudnessRangeLu = loudness.rangeLu();
        f.truePeakDbtp = loudness.truePeakDbtp();
        return f;
    }

    constexpr int maxExtraFinishes = 5;
    constexpr double maxExtraGainDb = 20.0; // past this the limiter would take all of it

    void checkWrittenLength (const juce::File& written, const juce::File& output, juce::int64 dataBytes)
    {
        if (written.getSize() < dataBytes)
            failOutput ("cannot write \"" + output.getFullPathName().toStdString() + "\": the file came out short (disk full?)");
    }

    std::unique_ptr<juce::AudioFormatReader> openStagedRender (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        if (reader == nullptr)
            failOutput ("cannot read back the staged render \"" + file.getFullPathName().toStdString() + "\"");
        return reader;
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

    std::unique_ptr<RunStats> finishedLevels;
    std::unique_ptr<LoudnessMeter> finishedLoudness;
    const auto& finish = settings.finish;

    {
        StagedFile staged (output);
        // JUCE's file stream appends to a file that exists, so a finish done again starts afresh.
        const auto newWriter = [&]
        {
            staged.temporary().deleteFile();
            return createWavWriter (staged.temporary(), output, sampleRate, numChannels, settings.floatOutput);
        };

        if (! finish)
        {
            auto writer = newWriter();
            result.engine = renderStream (processor, input, *writer, engine, observers);
        }
        else
        {
            // The first pass, in float so nothing clips before the gain; never committed, so
            // removed when done.
            StagedFile firstPass (output);
            {
                auto passWriter = createWavWriter (firstPass.temporary(), output, sampleRate, numChannels, true);
                result.engine = renderStream (processor, input, *passWriter, engine, observers);
            }
            checkWrittenLength (firstPass.temporary(), output, result.engine.frames * numChannels * 4);

            auto& outcome = result.figures.loudness;
            outcome.applied = true;
            outcome.target = *finish;
            outcome.renderedLufs = outputLoudness.integratedLufs();
            auto gainDb = loudnessGainDb (*finish, outcome.renderedLufs);

            // Where the limiter takes enough to lower the loudness, the finish is done again
            // from the staged render with the gain raised: by the shortfall, then by secant
            // steps (the limiter makes the loudness grow slower than the gain).
            const auto firstGainDb = gainDb;
            double lastGainDb = 0.0, lastLufs = 0.0;
            for (int attempt = 0;; ++attempt)
            {
                finishedLevels = std::make_unique<RunStats> (stats.thresholdDb());
                finishedLoudness = std::make_unique<LoudnessMeter> (LoudnessMeter::Side::output, numChannels, sampleRate);
                {
                    auto writer = newWriter();
                    auto stagedRender = openStagedRender (firstPass.temporary());
                    finishLoudness (*stagedRender, *writer, gainDb, finish->ceilingDbtp, settings.cancel,
                                    { finishedLevels.get(), finishedLoudness.get() }, outcome);
                }

                const auto lufs = finishedLoudness->integratedLufs();
                const auto shortfall = finish->lufs - lufs;
                if (! finish->hasLoudness() || ! std::isfinite (shortfall) || std::abs (shortfall) <= 0.05 || attempt == maxExtraFinishes)
                    break;

                const auto slope = attempt == 0 ? 1.0 : std::clamp ((lufs - lastLufs) / (gainDb - lastGainDb), 0.05, 1.0);
                lastGainDb = gainDb;
                lastLufs = lufs;
                gainDb = std::min (gainDb + shortfall / slope, firstGainDb + maxExtraGainDb);
                if (gainDb == lastGainDb)
                    break;
            }
        }

        checkWrittenLength (staged.temporary(), output, result.engine.frames * numChannels * (settings.floatOutput ? 4 : 3));

        if (settings.cancel != nullptr && settings.cancel->load())
            throw RenderError (RenderError::Kind::interrupted, "interrupted; the output was not written");

        staged.commit();
    }

    result.wallSeconds = 0.001 * (juce::Time::getMillisecondCounterHiRes() - started);

    auto& f = result.figures;
    f.input = figuresOf (stats.inputPeakDb(), stats.inputRmsDb(), inputLoudness);
    f.output = finish ? figuresOf (finishedLevels->outputPeakDb(), finishedLevels->outputRmsDb(), *finishedLoudness)
                      : figuresOf (stats.outputPeakDb(), stats.outputRmsDb(), outputLoudness);
    f.maxReductionDb = stats.maxReductionDb();
    f.meanReductionDb = stats.meanReductionAboveThresholdDb();
    f.thresholdDb = stats.thresholdDb();
    f.fractionAboveThreshold = stats.fractionAboveThreshold();
    f.samplesOverFullScale = finish ? finishedLevels->samplesOverFullScale() : stats.samplesOverFullScale();
    return result;
}

} // namespace render
