#pragma once
// What the screen does with one message from its bubble's menu: copying, and editing and
// deleting through their dialogs. The dialogs are asked for by signal; their buttons come
// back here, one request at a time.

// A Qt header first: moc cannot parse the standard headers that task.h opens with.
#include <QObject>

#include "models/chat.h"
#include "models/message.h"
#include "models/user.h"
#include "nelvik/core/task.h"
#include "widgets/toast/toast.h"

#include <functional>

namespace nelvik::app {

class ChatService;
class MessageTimeline;

class MessageActions : public QObject {
    Q_OBJECT
public:
    struct Sources {
        std::function<Task<void>(QString messageId, QString text, bool captionMode)> edit;
        std::function<Task<void>(QString messageId)> remove;
        std::function<bool()> hasSession;
    };
    static Sources fromServices(const User& currentUser);

    MessageActions(Sources sources, MessageTimeline* timeline, QObject* parent = nullptr);

    void onCopy(const Message& message);
    // What "Копировать" puts on the clipboard: the content, but a photo's caption (or
    // "📷 Фото" without one) instead of its storage URL.
    static QString copiedText(const Message& message);
    void _showEditDialog(const Message& message);
    void _confirmDelete(const Message& message);
    // The edit dialog's "Сохранить": true when the dialog should close.
    Task<bool> saveEdit(Message message, QString text, bool captionMode);
    // The delete dialog's "Удалить"; the dialog closes afterwards in every case.
    Task<void> deleteConfirmed(Message message);

    void dispose() { _disposed = true; }

signals:
    void editDialogRequested(const nelvik::app::Message& message, bool captionMode, const QString& startText);
    void deleteDialogRequested(const nelvik::app::Message& message);
    void toastRequested(nelvik::app::ToastIcon icon, const QString& text);

private:
    Sources _sources;
    MessageTimeline* _timeline;
    bool _editInFlight = false;
    bool _deleteInFlight = false;
    bool _disposed = false;
};

} // namespace nelvik::app
