#pragma once
// What the screens after the splash need first and what does not depend on the splash's wait
// or on anything it reads: the modules of the line icons and of the voice recorder, and the TLS
// back end that every websocket asks for when it is made. Loaded on a thread of its own while
// the splash waits, so that the home screen and the conversation do not load them on the UI
// thread before the chat list is drawn. Nothing is read from the store or the server here.

#include <QObject>

#include <thread>

namespace nelvik::app {

class StartWarmUp : public QObject {
public:
    // The module of the voice recorder (plugins/audio_recorder/), made by every conversation.
    static constexpr const char* kRecorderModuleFile = "libnelvik_audio_recorder.so";

    // Starts at once; the destructor waits for the thread to end.
    explicit StartWarmUp(QObject* parent = nullptr);
    ~StartWarmUp() override;

private:
    std::thread _thread;
};

} // namespace nelvik::app
