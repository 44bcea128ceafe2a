#include "module_audio_recorder_factory.h"

#include "nelvik/core/errors.h"
#include "nelvik/core/logging.h"
#include "nelvik/plugins/internal/plugin_module.h"

namespace nelvik::plugins {

namespace {
// What create() gives when the recorders' module cannot be loaded: no input to record from,
// and a start that fails with the module's error.
class UnavailableAudioRecorder final : public AudioRecorder {
public:
    UnavailableAudioRecorder(QString reason, QObject* parent) : AudioRecorder(parent), _reason(std::move(reason)) {}
    Task<bool> hasPermission() override { co_return false; }
    Task<void> start(RecordConfig, QString) override { co_await fail(); }
    Task<std::optional<QString>> stop() override { co_return std::nullopt; }
    bool isRecording() const override { return false; }
    qint64 recordedMs() const override { return 0; }

private:
    Task<void> fail() { throw Error(_reason); co_return; }
    QString _reason;
};
} // namespace

std::unique_ptr<AudioRecorder> ModuleAudioRecorderFactory::create(QObject* parent)
{
    // The recorder on Qt Multimedia lives in a module of its own, loaded with the first recorder.
    using Make = AudioRecorder* (*)(QObject*);
    try {
        auto make = internal::moduleEntry<Make>(QStringLiteral("libnelvik_audio_recorder.so"),
                                                "nelvik_audio_recorder_make");
        return std::unique_ptr<AudioRecorder>(make(parent));
    } catch (const Error& error) {
        qCWarning(lcPlugins) << "audio recorder:" << error.message();
        return std::make_unique<UnavailableAudioRecorder>(error.message(), parent);
    }
}

} // namespace nelvik::plugins
