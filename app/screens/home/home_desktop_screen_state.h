#pragma once
// The state of the two-pane home: the signed-in user, the chat list, the selection and which
// pane is shown, with the operations that change them. The widget only draws it, so tests
// drive it without pixels.

#include "models/chat.h"
#include "models/timestamp.h"
#include "models/user.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#ifndef Q_MOC_RUN // moc cannot parse the coroutine headers
#include "nelvik/core/task.h"
#endif

#include <cstdint>
#include <functional>
#include <optional>

namespace nelvik::backend {
class RealtimeChannel;
}

namespace nelvik::app {

class HomeDesktopScreenState : public QObject {
    Q_OBJECT
public:
    // Where the state gets its data; the defaults use AuthService and ChatService.
    struct Sources {
        std::function<Task<std::optional<User>>()> currentUser;
        std::function<Task<QList<Chat>>()> chats;
    };

    explicit HomeDesktopScreenState(QObject* parent = nullptr);
    HomeDesktopScreenState(Sources sources, QObject* parent = nullptr);
    // Removes the realtime channel when one was opened.
    ~HomeDesktopScreenState() override;

    const QList<Chat>& chats() const { return _chats; }
    bool isLoading() const { return _isLoading; }
    const std::optional<Chat>& selectedChat() const { return _selectedChat; }
    const std::optional<User>& currentUser() const { return _currentUser; }
    // Changes whenever a chat becomes selected: the conversation screen is then built anew.
    std::uint64_t chatKey() const { return _chatKey; }
    bool settingsPaneShown() const { return _settingsPaneShown; }
    bool profilePaneShown() const { return _profilePaneShown; }
    backend::RealtimeChannel* chatsChannel() const;
    // Reloads asked for, reloads started, and reloads ended (applied, dropped or failed)
    // (tests, diagnostics).
    int refreshesAsked() const { return _refreshesAsked; }
    int refreshesStarted() const { return _refreshesStarted; }
    int refreshesFinished() const { return _refreshesFinished; }

    // The first load: user, then chats, then the realtime channel when a user was found.
    Task<void> loadData();
    // Reloads the list. At most one reload runs at a time: one asked for while a reload runs
    // waits and starts when that one ends, and every further ask meanwhile joins the waiting
    // one, so a burst of new messages costs two reloads, not one each. Returns once a reload
    // that started after the ask has ended.
    Task<void> refreshChats();
    void onChatSelected(const Chat& chat);
    void markChatRead(const Chat& chat);
    // Removes the chat from this screen's list only (the next reload brings it back).
    void removeChat(const Chat& chat);
    void openProfile();
    void openSettings();
    void goBackToChats();

    // "hh:mm" today, "Вчера" for the calendar day before, else "d.M"; "" without a time.
    static QString formatTime(const std::optional<Timestamp>& time, const QDateTime& now);
    static QString formatTime(const std::optional<Timestamp>& time);

signals:
    // Any change of what the screen shows.
    void changed();
    // A reload of the list has ended, however it ended.
    void refreshEnded();
    // A chat became selected (or the selection was cleared) with a fresh key.
    void selectionChanged();

private:
    void subscribeToChatUpdates();
    void removeChannel();
    void selectFirstOf(const QList<Chat>& chats);
    // One reload of the list, applied unless a newer load has been applied meanwhile.
    Task<void> reloadOnce();

    Sources _sources;
    QList<Chat> _chats;
    bool _isLoading = true;
    std::optional<Chat> _selectedChat;
    std::optional<User> _currentUser;
    std::uint64_t _chatKey = 1;
    bool _settingsPaneShown = false;
    bool _profilePaneShown = false;
    QPointer<backend::RealtimeChannel> _chatsChannel;
    std::uint64_t _loadsStarted = 0;
    std::uint64_t _loadApplied = 0;
    bool _refreshRunning = false;
    bool _refreshWaiting = false;
    int _refreshesAsked = 0;
    int _refreshesStarted = 0;
    int _refreshesFinished = 0;
};

} // namespace nelvik::app
