// Every operation that writes to the backend, run against the dev server with every answer held
// back a little, and its screen (or dialog) closed at the k-th suspension of the operation, for
// every k from 1 until the operation ends on its own (the count of one run left alone). Each k
// is run twice: once with the screen and its dialogs deleted at once, once with them leaving as
// the user makes them leave (dialogs dismissed; the page popped, replaced, or the whole stack
// replaced, in turn), so that the page lives on through its slide-out. Each run checks that what
// had to happen did (the row on the server, the object in storage, the stored sign-in), that
// nothing was toasted or put in a snack bar after the close, and that the leaving page and its
// dialogs changed nothing they show (no changed, toastRequested or snackBarRequested signal)
// and navigated nowhere;
// the sanitized build adds that nothing freed was touched. Suspensions are counted through the
// core's seam (SuspensionScope), so only the operation's own work counts, whatever else the
// screen runs meanwhile.
//
// Prints one line at the end: "swept N operation/suspension pairs, F failed"; the failures are
// written to stderr as they happen.

#include "account_harness.h"
#include "chat_harness.h"
#include "platform_services.h"

#include "main/app_context.h"
#include "models/timestamp.h"
#include "nelvik/backend/backend_client.h"
#include "nelvik/core/suspension.h"
#include "nelvik/plugins/preferences_store.h"
#include "screens/auth/login_screen.h"
#include "screens/auth/register_screen.h"
#include "screens/chat/compose/attachments.h"
#include "screens/chat/compose/text_controller.h"
#include "screens/chat/compose/voice_sender.h"
#include "screens/chat/header/conversation_menu.h"
#include "screens/profile/profile_screen.h"
#include "screens/profile/profile_screen_state.h"
#include "screens/settings/theme_settings_screen.h"
#include "screens/settings/theme_settings_screen_state.h"
#include "services/auth_service.h"
#include "services/crypto_service.h"
#include "services/theme_service.h"
#include "toolkit/confirm_dialog.h"
#include "toolkit/modal_dialog.h"
#include "toolkit/overlay.h"
#include "toolkit/snack_bar.h"
#include "widgets/chat_manage/chat_info_state.h"
#include "widgets/chat_manage/chat_info_widget.h"
#include "widgets/chat_manage/direct_chat_info_widget.h"
#include "widgets/chat_manage/direct_chat_info_widget_state.h"
#include "widgets/toast/toast.h"
#include "widgets/toast/toast_widget.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QMetaMethod>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <memory>

using namespace nelvik;
using namespace nelvik::app;
using nelvik::test::AccountHarness;
using nelvik::test::ChatHarness;
using nelvik::test::DevServer;
using nelvik::test::await;
using nelvik::test::spinUntil;

namespace {

// Small: the sweep runs in both halves of CI. Long enough that a close posted at a suspension
// runs before the answer that ends it.
constexpr int kAnswerDelayMs = 6;

// Counts the suspensions of the work started in its scope, and closes the screen at the k-th.
class Counter final : public SuspensionWatcher, public std::enable_shared_from_this<Counter> {
public:
    // A `closeAt` of 0 never closes: the count is at least 1 by the time it is compared, so it can
    // never equal 0.
    Counter(int closeAt, std::function<void()> close) : _closeAt(closeAt), _close(std::move(close)) {}

    // Called by the suspension seam each time work started under this watcher's scope suspends; it
    // raises both the total and the count of open suspensions.
    void suspended() override
    {
        ++_suspensions;
        ++_outstanding;
        // Only the k-th suspension schedules a close. With `closeAt` 3, the first two only count,
        // the third posts the close, and any later ones only count again.
        if (_suspensions != _closeAt)
            return;
        // Like a click: on a later turn of the event loop, while the work waits.
        std::weak_ptr<Counter> self = weak_from_this();
        // Queued on the application object, the close runs on a later turn of the event loop,
        // never inside this callback where the suspending code is still on the stack.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self] {
                if (auto counter = self.lock())
                    counter->closeNow();
            },
            Qt::QueuedConnection);
    }
    // Pairs with `suspended`; `_outstanding` is back at 0 once every suspension has resumed.
    void resumed() override { --_outstanding; }

    int suspensions() const { return _suspensions; }
    bool closed() const { return _closed; }
    // No suspension left, and a close that was due has been made.
    bool settled() const { return _outstanding == 0 && (_closeAt == 0 || _suspensions < _closeAt || _closed); }

private:
    // Guarded so the close callback runs at most once per counter.
    void closeNow()
    {
        if (_closed)
            return;
        _closed = true;
        _close();
    }

    // The 1-based suspension at which the close happens; 0 for a run left alone.
    int _closeAt;
    std::function<void()> _close;
    int _suspensions = 0;
    // Suspensions not yet resumed; `settled` needs it to be 0.
    int _outstanding = 0;
    bool _closed = false;
};

// How the screen goes at the chosen suspension.
enum class CloseBy { Deletion, Pop, Replace, ReplaceAll };

// Text used in the failure lines that `main` writes to stderr.
const char* closeName(CloseBy how)
{
    switch (how) {
    case CloseBy::Deletion: return "deleted";
    case CloseBy::Pop: return "popped";
    case CloseBy::Replace: return "replaced";
    case CloseBy::ReplaceAll: return "stack replaced";
    }
    return "";
}

// Listens, from the close on, to every signal by which a part of a leaving page or dialog
// changes what it shows or asks for a notice.
class ChangeWatch {
public:
    // Spies on `root` and every descendant. Only the signals declared by each object's most
    // derived class are scanned, because the loop starts at `methodOffset`.
    void watch(QObject* root)
    {
        // A null root watches nothing, e.g. a screen whose pointer is already null because it was
        // deleted.
        if (!root)
            return;
        QList<QObject*> objects = root->findChildren<QObject*>();
        // The root goes first, so its signals come first in `_spies` and are the ones `heard`
        // reports.
        objects.prepend(root);
        for (QObject* object : objects) {
            const QMetaObject* meta = object->metaObject();
            for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
                const QMetaMethod method = meta->method(i);
                if (method.methodType() != QMetaMethod::Signal)
                    continue;
                const QByteArray name = method.name();
                // Matched by exact name, so each overload of such a signal gets its own spy.
                if (name == "changed" || name == "toastRequested" || name == "snackBarRequested")
                    _spies.push_back({QString::fromLatin1(meta->className()) + QStringLiteral("::") + QString::fromLatin1(name),
                                      std::make_unique<QSignalSpy>(object, method)});
            }
        }
    }
    // Empty when nothing was heard; otherwise the first signal that was.
    QString heard() const
    {
        // The order of `_spies` follows the order of `watch` calls: `leave` watches the dialogs
        // before the screen, so a dialog's signal is reported first.
        for (const auto& [name, spy] : _spies)
            if (spy->count() > 0)
                return name;
        return {};
    }

private:
    // Each spy is labelled "Class::signal" so that a failure names what was heard.
    std::vector<std::pair<QString, std::unique_ptr<QSignalSpy>>> _spies;
};

// What one run of an operation works on.
struct Run {
    int number = 0;       // unique per run: texts, names and tags carry it
    QString text;         // the text, caption, name or tag that the run writes
    QString roomId;
    Message target;       // the message it works on
    QString path;         // a file it sends
    QString extra;        // a value taken before the start, for the check
    // A guarded pointer: it becomes null once the screen is deleted, which `runOnce` reads as the
    // page no longer being alive.
    QPointer<QWidget> screen;
    QPointer<ModalDialog> dialog;
    // Null when the screen is not a conversation; `state` dereferences it, so only the operations
    // that open a conversation call it.
    ChatScreen* chat() const { return qobject_cast<ChatScreen*>(screen.data()); }
    ChatScreenState& state() const { return *chat()->state(); }
};

class Sweep;

// One entry of the sweep. `prepare` runs before answers are held back and outside the counting
// scope; only `start` is counted.
struct Operation {
    const char* name;
    // Makes the rows the run needs and shows its screen (answers as fast as they come).
    std::function<void(Sweep&, Run&)> prepare;
    // Starts the operation (inside the counting scope), and answers its confirmation.
    std::function<void(Sweep&, Run&)> start;
    // Empty when what had to happen did; otherwise what is missing.
    std::function<QString(Sweep&, Run&)> check;
};

// A 32 by 24 single-colour image encoded as PNG in memory; it becomes the photo file and the
// avatar file.
QByteArray pngBytes()
{
    QImage image(32, 24, QImage::Format_RGB32);
    image.fill(QColor(0xFF3A7BD5));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

// Blocks on the event loop until the GET finishes and returns its HTTP status; a reply without one
// gives 0, which every check treats as a missing object.
int downloadStatus(const QString& url)
{
    QNetworkAccessManager network;
    QNetworkReply* reply = network.get(QNetworkRequest(QUrl(url)));
    spinUntil([reply] { return reply->isFinished(); });
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return status;
}

class Sweep {
public:
    // Three separate group chats, so that clearing history and leaving a group never touch the
    // room the message operations write to. The files live in the temporary directory.
    Sweep()
    {
        _group = _h.groupChat();
        _clearable = _h.groupChat();
        _leavable = _h.groupChat();
        _direct = _h.directChat();
        _photo = write(QStringLiteral("photo.png"), pngBytes());
        // A fixed 4096-byte file; the voice check only needs its row, its upload and the file
        // still being there afterwards.
        _recording = write(QStringLiteral("voice_message_1.m4a"), QByteArray(4096, '\x11'));
    }

    ChatHarness& h() { return _h; }
    const Chat& group() const { return _group; }
    const Chat& clearable() const { return _clearable; }
    const Chat& leavable() const { return _leavable; }
    const Chat& direct() const { return _direct; }
    const QString& photo() const { return _photo; }
    const QString& recording() const { return _recording; }

    // Fatal on a failed open or a short write; writing an existing name again overwrites that
    // file.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = _dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // Adds `select=*` unless the caller chose columns. A filter uses the server's syntax, e.g.
    // `id=eq.<id>` for one row.
    QJsonArray rows(const QString& table, const QUrlQuery& query)
    {
        QUrlQuery q = query;
        if (!q.hasQueryItem(QStringLiteral("select")))
            q.addQueryItem(QStringLiteral("select"), QStringLiteral("*"));
        return _h.server().selectRows(table, q);
    }
    QJsonArray messagesOf(const QString& roomId) { return rows(QStringLiteral("messages"), QUrlQuery{{"room_id", "eq." + roomId}}); }
    // Null when no row has that id; the delete check relies on that.
    std::optional<QJsonObject> message(const QString& id)
    {
        const QJsonArray found = rows(QStringLiteral("messages"), QUrlQuery{{"id", "eq." + id}});
        return found.isEmpty() ? std::nullopt : std::optional<QJsonObject>(found.first().toObject());
    }
    // Takes the first users row with the harness user's id and reads it without checking that one
    // came back.
    QJsonObject me() { return rows(QStringLiteral("users"), QUrlQuery{{"id", "eq." + _h.me().id}}).first().toObject(); }
    // The stored column holds ciphertext as a string; the result is the text as typed, for
    // comparing with `Run::text`.
    static QString plain(const QJsonValue& encrypted) { return CryptoService::instance().decrypt(encrypted.toString()); }

    // The conversation shown afresh, its start-up done.
    ChatScreen* openChat(Run& run, const Chat& chat)
    {
        run.roomId = chat.id;
        ChatScreen* screen = _h.open(chat);
        run.screen = screen;
        return screen;
    }
    // A message of `author` in the room, shown in a conversation opened after it.
    void withMessage(Run& run, const Chat& chat, const QString& authorId, const QString& text, QJsonObject extra = {})
    {
        // `extra` carries any further columns (the unpin operation adds its pin fields); the text
        // is added to them.
        extra.insert(QStringLiteral("text"), text);
        // One row goes in, so the first returned id is that message's.
        const QString id = _h.server().insertMessages(chat.id, authorId, QJsonArray{extra}).first();
        ChatScreen* screen = openChat(run, chat);
        // The message is looked up in the freshly opened timeline, so that operations work on the
        // `Message` as the screen holds it.
        for (const Message& m : screen->state()->timeline().messages())
            if (m.id == id)
                run.target = m;
        if (run.target.id != id)
            qFatal("the prepared message is not shown");
    }
    // Puts the page alone on the navigator and makes it the run's screen.
    template <typename T>
    T* show(Run& run, T* page)
    {
        _h.navigator().replaceAll(page);
        run.screen = page;
        return page;
    }

    // Presses the confirmation that the operation asked for (a ConfirmDialog on the overlay).
    void confirm()
    {
        // Takes the first open dialog whose content is a confirmation; dialogs that are already
        // done are skipped, and it is fatal when none is open.
        for (ModalDialog* dialog : Overlay::of(&_h.navigator())->entriesOf<ModalDialog>())
            if (!dialog->isDone() && qobject_cast<ConfirmDialog*>(dialog->content())) {
                dialog->findChild<QPushButton*>(QString::fromLatin1(ConfirmDialog::kConfirmButtonName))->click();
                return;
            }
        qFatal("no confirmation was asked for");
    }

    // Every dialog and page deleted at once, as the home screen drops a conversation when
    // another chat is chosen; a fresh empty page takes the window.
    void closeEverything()
    {
        // Each dialog is dismissed and then deleted immediately, not later, so nothing of it is
        // left to finish afterwards.
        for (ModalDialog* dialog : Overlay::of(&_h.navigator())->entriesOf<ModalDialog>()) {
            dialog->dismiss();
            delete dialog;
        }
        // The pages are taken before `replaceAll` so that they can be deleted once the navigator
        // no longer shows them.
        const QList<QWidget*> leaving = _h.navigator().pages();
        _h.navigator().replaceAll(new QWidget);
        for (QWidget* page : leaving)
            delete page;
        // Clears notices shown up to the close, so that only those raised after it fail the run.
        clearNotices();
    }

    // What a user who leaves does: every dialog is dismissed, and the navigator takes the page
    // away, which slides out and lives until its transition is over. From here on, the page and
    // the dialogs are watched for changes.
    void leave(CloseBy how, Run& run)
    {
        // Dialogs are watched before their dismissal, so anything they emit from the close on is
        // recorded.
        for (ModalDialog* dialog : Overlay::of(&_h.navigator())->entriesOf<ModalDialog>()) {
            _watch.watch(dialog);
            dialog->dismiss();
        }
        _watch.watch(run.screen);
        switch (how) {
        // `runOnce` sends a deletion to `closeEverything`, not here; this case only completes the
        // switch.
        case CloseBy::Deletion: break;
        case CloseBy::Pop: _h.navigator().pop(); break;
        case CloseBy::Replace: _h.navigator().replace(new QWidget); break;
        case CloseBy::ReplaceAll: _h.navigator().replaceAll(new QWidget); break;
        }
        // What the navigator shows right after the close; `runOnce` compares the top against it
        // later to detect a navigation made by the leaving page.
        _topAfterClose = _h.navigator().top();
        clearNotices();
    }

    void clearNotices()
    {
        _h.clearToast();
        SnackBar::hideCurrent();
    }

    // The screen shown over an empty page, so that it can be popped.
    void putOverAPage(Run& run)
    {
        // A run that shows no screen cannot be put over a page; that ends the whole sweep.
        if (!run.screen)
            qFatal("the run shows no screen");
        // The stack becomes an empty page with the screen on top, so a pop leaves the empty page
        // showing.
        _h.navigator().replaceAll(new QWidget);
        _h.navigator().push(run.screen);
    }

    // One fault per path prefix, with the delay and a count set high, so the server's rest, auth
    // and storage answers are all delayed while the run is counted.
    void holdAnswers()
    {
        for (const char* prefix : {"/rest/", "/auth/", "/storage/"}) {
            DevServer::RequestFault fault;
            fault.pathPrefix = QString::fromLatin1(prefix);
            fault.status = 0;
            fault.delayMs = kAnswerDelayMs;
            fault.count = 1'000'000;
            _h.server().injectRequestFault(fault);
        }
    }

    // alice and her peer blocking each other.
    void insertBlocks()
    {
        // Both directions, with one shared timestamp.
        const QString now = Timestamp::now().toBackendString();
        const QString me = _h.me().id;
        const QString peer = _h.peer().id;
        _h.server().insertRows(QStringLiteral("blocks"),
                               QJsonArray{QJsonObject{{"blocker_id", me}, {"blocked_id", peer}, {"created_at", now}},
                                          QJsonObject{{"blocker_id", peer}, {"blocked_id", me}, {"created_at", now}}});
    }

    // alice signed in and stored, as the harness left it (sign-in and registration change it).
    void restoreAlice()
    {
        // Signs the harness user in again and saves it as the current user, undoing what the
        // sign-in and registration runs change.
        const QString email = QStringLiteral("alice@") + _h.server().mailDomain();
        // An immediately invoked coroutine: its arguments become parameters, copied into the
        // coroutine frame, and `await` drives it to the end.
        await([](QString mail, QString id) -> Task<void> {
            co_await backend::BackendClient::instance().auth().signInWithPassword(mail, QStringLiteral("secret1"));
            AuthService auth;
            co_await auth.saveUser(QStringLiteral("alice"), id);
        }(email, _h.me().id));
    }

    // One run; `closeAt` 0 leaves the operation alone. Gives the suspensions it counted, and
    // whether the close was made, through the counter; `slidOut` tells whether the operation
    // ended while the page it closed was still alive.
    std::shared_ptr<Counter> runOnce(const Operation& op, Run& run, int closeAt, CloseBy how, QString& failure,
                                     bool* slidOut = nullptr)
    {
        // Order matters: preparation runs with fast answers and outside the scope, then answers
        // are held back, and only then is `start` counted.
        op.prepare(*this, run);
        // A pop, a replace or a stack replace needs the screen on top of another page.
        if (how != CloseBy::Deletion)
            putOverAPage(run);
        // Notices raised while preparing must not count against the close.
        clearNotices();
        holdAnswers();
        // Spies from the previous run are dropped, so only this run's leaving page and dialogs are
        // heard.
        _watch = ChangeWatch();
        _topAfterClose = nullptr;
        // `run` is captured by reference; the close is due no later than the k-th suspension, and
        // `settled` waits for it, so it runs while this call is still waiting.
        auto counter = std::make_shared<Counter>(closeAt, [this, how, &run] {
            if (how == CloseBy::Deletion)
                closeEverything();
            else
                leave(how, run);
        });
        {
            // The scope ends as soon as `start` returns; the preparation that came before it is
            // never counted.
            SuspensionScope scope(counter);
            op.start(*this, run);
        }
        // `spinUntil` gives false when the counter never settled, which is reported as a run that
        // did not end.
        if (!spinUntil([&] { return counter->settled(); }))
            failure = QStringLiteral("did not end");
        // True only for a closed run whose screen still exists, i.e. a page that was still sliding
        // out when the operation ended; a deleted screen always gives false.
        if (slidOut)
            *slidOut = counter->closed() && run.screen;
        // Faults are cleared before the checks, so the check's own requests are answered without
        // delay.
        _h.server().clearFaults();
        // What the close left for later (deferred deletions, queued calls) runs now.
        spinUntil([] { return false; }, 50);
        // Only a run that was closed and has not failed yet is checked for after-effects: a toast,
        // then a snack bar, then a heard signal, then a navigation; the first found is the
        // failure.
        if (failure.isEmpty() && counter->closed()) {
            if (ToastWidget* toast = Toast::current())
                failure = QStringLiteral("toast after the close: ") + toast->message();
            else if (SnackBar* bar = SnackBar::current())
                failure = QStringLiteral("snack bar after the close: ") + bar->text();
            else if (const QString heard = _watch.heard(); !heard.isEmpty())
                failure = QStringLiteral("changed after the close: ") + heard;
            else if (how != CloseBy::Deletion && _h.navigator().top() != _topAfterClose)
                failure = QStringLiteral("navigated after the close");
        }
        // The operation's own check runs for closed and unclosed runs alike, unless something
        // above already failed.
        if (failure.isEmpty())
            failure = op.check(*this, run);
        // Every run ends with everything deleted, so the next preparation starts on an empty
        // navigator.
        closeEverything();
        return counter;
    }

    // Starts at 1; each run gets its own number, so its texts, names and tags differ from every
    // other run's.
    int nextRun() { return ++_runs; }

private:
    // Holds the photo, the recording and the file operation's files; it and its contents go with
    // the sweep.
    QTemporaryDir _dir;
    ChatHarness _h;
    Chat _group;
    Chat _clearable;
    Chat _leavable;
    Chat _direct;
    QString _photo;
    QString _recording;
    int _runs = 0;
    ChangeWatch _watch;
    // Guarded, so a top page deleted later compares as null instead of as a dangling address.
    QPointer<QWidget> _topAfterClose;
};

// Empty when `ok`; otherwise the failure text.
QString expect(bool ok, const QString& what)
{
    return ok ? QString() : what;
}

// The newest row of `roomId` written by alice with a decrypted text or caption equal to `text`.
std::optional<QJsonObject> ownRowWith(Sweep& s, const QString& roomId, const QString& column, const QString& text)
{
    // Returns the first matching row in the order the server lists them, matching on the author's
    // id and on the decrypted column.
    for (const QJsonValue& v : s.messagesOf(roomId)) {
        const QJsonObject row = v.toObject();
        if (row.value("profile_id").toString() == s.h().me().id && Sweep::plain(row.value(column)) == text)
            return row;
    }
    return std::nullopt;
}

QList<Operation> operations()
{
    QList<Operation> ops;

    ops.append({"text",
                [](Sweep& s, Run& run) {
                    s.openChat(run, s.group());
                    run.text = QStringLiteral("Текст ") + QString::number(run.number);
                },
                [](Sweep&, Run& run) {
                    // The text goes through the composer's controller, as typing would, before the
                    // send reads it.
                    run.state().composer().messageController()->setText(run.text);
                    // Detached, the send goes on by itself; its suspensions still reach the
                    // counter through the scope it was started in.
                    run.state().composer()._sendMessage().detach();
                },
                [](Sweep& s, Run& run) {
                    return expect(ownRowWith(s, run.roomId, "encrypted_content", run.text).has_value(), "no row");
                }});

    ops.append({"reply",
                [](Sweep& s, Run& run) {
                    s.withMessage(run, s.group(), s.h().peer().id, QStringLiteral("Вопрос ") + QString::number(run.number));
                    run.text = QStringLiteral("Ответ ") + QString::number(run.number);
                },
                [](Sweep&, Run& run) {
                    Composer& composer = run.state().composer();
                    // The reply target is set before the text, and the check expects the row's
                    // `reply_to_id` to be that message's id.
                    composer._replyToMessage(run.target);
                    composer.messageController()->setText(run.text);
                    composer._sendMessage().detach();
                },
                [](Sweep& s, Run& run) {
                    const auto row = ownRowWith(s, run.roomId, "encrypted_content", run.text);
                    return expect(row && row->value("reply_to_id").toString() == run.target.id, "no reply row");
                }});

    ops.append({"sticker",
                [](Sweep& s, Run& run) {
                    s.openChat(run, s.group());
                    // The run number in the query makes the sticker URL unique, so the check finds
                    // this run's row; the check compares the stored column to the URL as is.
                    run.text = s.h().server().gifHost() + QStringLiteral("/v1/gifs/media/cat.gif?run=") + QString::number(run.number);
                },
                [](Sweep&, Run& run) { run.state().composer()._onStickerSelected(run.text); },
                [](Sweep& s, Run& run) {
                    for (const QJsonValue& v : s.messagesOf(run.roomId))
                        if (v.toObject().value("encrypted_content").toString() == run.text
                            && v.toObject().value("encrypted_content_type").toString() == QLatin1String("sticker"))
                            return QString();
                    return QStringLiteral("no sticker row");
                }});

    ops.append({"GIF",
                [](Sweep& s, Run& run) {
                    s.openChat(run, s.group());
                    // Every GIF send uses the same default URL, so the run counts the existing
                    // rows first; with 4 before, the check wants 5.
                    int sent = 0;
                    for (const QJsonValue& v : s.messagesOf(run.roomId))
                        sent += v.toObject().value("encrypted_content").toString() == s.h().server().defaultGifUrl();
                    run.extra = QString::number(sent);
                },
                [](Sweep&, Run& run) { run.state().composer()._sendGif().detach(); },
                [](Sweep& s, Run& run) {
                    int sent = 0;
                    for (const QJsonValue& v : s.messagesOf(run.roomId))
                        sent += v.toObject().value("encrypted_content").toString() == s.h().server().defaultGifUrl();
                    return expect(sent == run.extra.toInt() + 1, "no GIF row");
                }});

    ops.append({"photo with caption",
                [](Sweep& s, Run& run) {
                    s.openChat(run, s.group());
                    run.text = QStringLiteral("Подпись ") + QString::number(run.number);
                },
                [](Sweep& s, Run& run) {
                    // The name shown for the file, then its path on disk.
                    PickedFile picked{QStringLiteral("photo.png"), s.photo()};
                    run.state().composer().attachments()->_uploadAndSendPhoto(picked, run.text).detach();
                },
                [](Sweep& s, Run& run) {
                    const auto row = ownRowWith(s, run.roomId, "image_caption", run.text);
                    if (!row)
                        return QStringLiteral("no photo row");
                    // The row alone is not enough: its URL must also download with status 200.
                    return expect(downloadStatus(row->value("encrypted_content").toString()) == 200, "no photo object");
                }});

    ops.append({"file",
                [](Sweep& s, Run& run) {
                    s.openChat(run, s.group());
                    // The file name carries the run number, and the check finds the row by
                    // `file_name`.
                    run.text = QStringLiteral("файл-") + QString::number(run.number) + QStringLiteral(".txt");
                    run.path = s.write(run.text, QByteArray(2048, 'f'));
                    // The file selector answers the dialog with this path, so the send picks the
                    // file with no dialog shown.
                    test::answerFileDialogsWith(run.path);
                },
                [](Sweep&, Run& run) { run.state().composer().attachments()->_sendFile().detach(); },
                [](Sweep& s, Run& run) {
                    for (const QJsonValue& v : s.messagesOf(run.roomId))
                        if (v.toObject().value("file_name").toString() == run.text)
                            return expect(downloadStatus(v.toObject().value("file_url").toString()) == 200, "no file object");
                    return QStringLiteral("no file row");
                }});

    ops.append({"voice message",
                [](Sweep& s, Run& run) {
                    s.openChat(run, s.group());
                    int voices = 0;
                    for (const QJsonValue& v : s.messagesOf(run.roomId))
                        voices += v.toObject().value("is_voice").toBool();
                    run.extra = QString::number(voices);
                },
                [](Sweep& s, Run& run) { run.state().voice()._sendVoiceMessage(s.recording()).detach(); },
                [](Sweep& s, Run& run) {
                    QStringList urls;
                    for (const QJsonValue& v : s.messagesOf(run.roomId))
                        if (v.toObject().value("is_voice").toBool())
                            urls << v.toObject().value("voice_url").toString();
                    if (urls.size() != run.extra.toInt() + 1)
                        return QStringLiteral("no voice row");
                    // Every run sends the same recording, so it must still exist after a send,
                    // closed or not.
                    if (!QFile::exists(s.recording()))
                        return QStringLiteral("the recording was removed");
                    // The last voice row listed must point to an object that downloads.
                    return expect(downloadStatus(urls.last()) == 200, "no voice object");
                }});

    ops.append({"edit",
                [](Sweep& s, Run& run) {
                    s.withMessage(run, s.group(), s.h().me().id, QStringLiteral("Было ") + QString::number(run.number));
                    run.text = QStringLiteral("Стало ") + QString::number(run.number);
                },
                [](Sweep&, Run& run) { run.state().actions().saveEdit(run.target, run.text, false).detach(); },
                [](Sweep& s, Run& run) {
                    const auto row = s.message(run.target.id);
                    // Needs both the edited flag and the new text after decryption.
                    return expect(row && row->value("is_edited").toBool() && Sweep::plain(row->value("encrypted_content")) == run.text,
                                  "not edited");
                }});

    ops.append({"delete",
                [](Sweep& s, Run& run) {
                    s.withMessage(run, s.group(), s.h().me().id, QStringLiteral("Удалить ") + QString::number(run.number));
                },
                [](Sweep&, Run& run) { run.state().actions().deleteConfirmed(run.target).detach(); },
                [](Sweep& s, Run& run) { return expect(!s.message(run.target.id), "still there"); }});

    ops.append({"pin",
                [](Sweep& s, Run& run) {
                    s.withMessage(run, s.group(), s.h().peer().id, QStringLiteral("Закрепить ") + QString::number(run.number));
                },
                [](Sweep&, Run& run) { run.state().pins()._pinMessage(run.target).detach(); },
                [](Sweep& s, Run& run) {
                    const auto row = s.message(run.target.id);
                    const QJsonArray history =
                        s.rows(QStringLiteral("pinned_messages_history"), QUrlQuery{{"message_id", "eq." + run.target.id}});
                    // Exactly one history row, so a pin written twice fails as well as a pin never
                    // written.
                    return expect(row && row->value("is_pinned").toBool() && history.size() == 1, "not pinned");
                }});

    ops.append({"unpin",
                [](Sweep& s, Run& run) {
                    const QString now = Timestamp::now().toBackendString();
                    // The message is inserted already pinned, with a matching history row, so that
                    // unpinning has something to undo.
                    s.withMessage(run, s.group(), s.h().peer().id, QStringLiteral("Открепить ") + QString::number(run.number),
                                  QJsonObject{{"is_pinned", true}, {"pinned_at", now}});
                    s.h().server().insertRows(QStringLiteral("pinned_messages_history"),
                                              QJsonArray{QJsonObject{{"room_id", run.roomId},
                                                                     {"message_id", run.target.id},
                                                                     {"pinned_by", s.h().me().id},
                                                                     {"pinned_at", now}}});
                },
                [](Sweep&, Run& run) { run.state().pins()._unpinMessage(run.target).detach(); },
                [](Sweep& s, Run& run) {
                    const auto row = s.message(run.target.id);
                    const QJsonArray history =
                        s.rows(QStringLiteral("pinned_messages_history"), QUrlQuery{{"message_id", "eq." + run.target.id}});
                    // The one history row must have been stamped with an unpin time.
                    const bool stamped = history.size() == 1 && !history.first().toObject().value("unpinned_at").isNull();
                    return expect(row && !row->value("is_pinned").toBool() && stamped, "not unpinned");
                }});

    ops.append({"clear history",
                [](Sweep& s, Run& run) {
                    // Three messages from the peer in the room kept for this operation, so the
                    // clear has rows to remove.
                    s.h().server().insertMessages(s.clearable().id, s.h().peer().id, 3);
                    s.openChat(run, s.clearable());
                },
                [](Sweep& s, Run& run) {
                    run.state().menu()._clearChatHistory().detach();
                    // The clear waits on a confirmation; pressing it inside `start` keeps its work
                    // counted.
                    s.confirm();
                },
                [](Sweep& s, Run& run) { return expect(s.messagesOf(run.roomId).isEmpty(), "messages left"); }});

    // Every block row in which the harness user is either side, fetched with one `or` filter.
    auto blocks = [](Sweep& s) {
        return s.rows(QStringLiteral("blocks"), QUrlQuery{{"or", "(blocker_id.eq." + s.h().me().id + ",blocked_id.eq." + s.h().me().id + ")"}});
    };
    // Deletes as admin in both directions, so each run starts and ends with no blocks.
    auto removeBlocks = [](Sweep& s) {
        s.h().asAdmin("DELETE", QStringLiteral("blocks"), "blocker_id=eq." + s.h().me().id);
        s.h().asAdmin("DELETE", QStringLiteral("blocks"), "blocked_id=eq." + s.h().me().id);
    };
    ops.append({"block",
                [removeBlocks](Sweep& s, Run& run) {
                    removeBlocks(s);
                    s.openChat(run, s.direct());
                },
                [](Sweep&, Run& run) { run.state().block()._blockUserFromMenu().detach(); },
                [blocks, removeBlocks](Sweep& s, Run&) {
                    const int count = int(blocks(s).size());
                    removeBlocks(s);
                    // Exactly two rows are expected; they are removed before the result is
                    // returned, so the next run starts clean.
                    return expect(count == 2, QStringLiteral("%1 block rows").arg(count));
                }});

    ops.append({"unblock",
                [removeBlocks](Sweep& s, Run& run) {
                    removeBlocks(s);
                    s.insertBlocks();
                    s.openChat(run, s.direct());
                    // The block must be seen by the opened conversation before the unblock is
                    // started, or the sweep stops.
                    if (!run.state().block().isBlocked())
                        qFatal("the prepared block is not seen");
                },
                [](Sweep&, Run& run) { run.state().block()._unblockUserFromMenu().detach(); },
                [blocks, removeBlocks](Sweep& s, Run&) {
                    const int count = int(blocks(s).size());
                    removeBlocks(s);
                    return expect(count == 0, QStringLiteral("%1 block rows").arg(count));
                }});

    // The same writes from the buttons of the direct conversation's information dialog.
    auto openDirectInfo = [](Sweep& s, Run& run, bool blocked) {
        s.openChat(run, s.direct());
        run.dialog = DirectChatInfoWidget::open(&s.h().navigator(), s.direct().id, s.h().me().id);
        auto* info = qobject_cast<DirectChatInfoWidget*>(run.dialog->content());
        if (!spinUntil([info] { return !info->state()->isLoading(); }) || info->state()->isBlocked() != blocked)
            qFatal("the direct conversation's information did not load");
    };
    // The button is found by its object name; both the block and the unblock go through it.
    auto pressDirectBlock = [](Run& run) { run.dialog->findChild<QPushButton*>(QStringLiteral("directInfoBlock"))->click(); };
    ops.append({"block from the information dialog",
                [removeBlocks, openDirectInfo](Sweep& s, Run& run) {
                    removeBlocks(s);
                    openDirectInfo(s, run, false);
                },
                [pressDirectBlock](Sweep& s, Run& run) {
                    pressDirectBlock(run);
                    // Blocking from the dialog asks for confirmation; the unblock below presses
                    // only the button.
                    s.confirm();
                },
                [blocks, removeBlocks](Sweep& s, Run&) {
                    const int count = int(blocks(s).size());
                    removeBlocks(s);
                    return expect(count == 2, QStringLiteral("%1 block rows").arg(count));
                }});

    ops.append({"unblock from the information dialog",
                [removeBlocks, openDirectInfo](Sweep& s, Run& run) {
                    removeBlocks(s);
                    s.insertBlocks();
                    openDirectInfo(s, run, true);
                },
                [pressDirectBlock](Sweep&, Run& run) { pressDirectBlock(run); },
                [blocks, removeBlocks](Sweep& s, Run&) {
                    const int count = int(blocks(s).size());
                    removeBlocks(s);
                    return expect(count == 0, QStringLiteral("%1 block rows").arg(count));
                }});

    // True while the harness user has a participant row in the room kept for leaving.
    auto isMember = [](Sweep& s) {
        return !s.rows(QStringLiteral("room_participants"),
                       QUrlQuery{{"room_id", "eq." + s.leavable().id}, {"profile_id", "eq." + s.h().me().id}})
                    .isEmpty();
    };
    ops.append({"leave group",
                [isMember](Sweep& s, Run& run) {
                    // A previous run may have left the group; membership is restored so every run
                    // starts as a member.
                    if (!isMember(s))
                        s.h().server().addParticipant(s.leavable().id, s.h().me().id);
                    s.openChat(run, s.leavable());
                    run.dialog = ChatInfoWidget::open(&s.h().navigator(), s.leavable().id, s.h().me().id);
                    auto* info = qobject_cast<ChatInfoWidget*>(run.dialog->content());
                    if (!spinUntil([info] { return !info->state()->isLoading(); }))
                        qFatal("the group information did not load");
                },
                [](Sweep& s, Run& run) {
                    run.dialog->findChild<QPushButton*>(QStringLiteral("leaveGroupButton"))->click();
                    s.confirm();
                },
                [isMember](Sweep& s, Run&) { return expect(!isMember(s), "still a member"); }});

    // The avatar is set as admin before the profile is shown, so the profile loads with it: null
    // for a change, a URL for the removal.
    auto openProfile = [](Sweep& s, Run& run, const QJsonValue& avatar) {
        s.h().asAdmin("PATCH", QStringLiteral("users"), "id=eq." + s.h().me().id, QJsonObject{{"avatar_url", avatar}});
        auto* profile = s.show(run, new ProfileScreen);
        if (!spinUntil([profile] { return !profile->state().isLoading(); }))
            qFatal("the profile did not load");
        return profile;
    };
    ops.append({"avatar change",
                [openProfile](Sweep& s, Run& run) {
                    openProfile(s, run, QJsonValue::Null);
                    // The gallery pick is answered with the photo file, without a dialog.
                    test::answerFileDialogsWith(s.photo());
                },
                [](Sweep&, Run& run) {
                    qobject_cast<ProfileScreen*>(run.screen.data())->state().pickAvatar(plugins::ImageSource::Gallery).detach();
                },
                [](Sweep& s, Run&) {
                    const QString url = s.me().value("avatar_url").toString();
                    // The new URL must lie under the public avatars path and also download.
                    if (!url.contains(QLatin1String("/storage/v1/object/public/avatars/")))
                        return QStringLiteral("avatar not changed");
                    return expect(downloadStatus(url) == 200, "no avatar object");
                }});

    ops.append({"avatar removal",
                [openProfile](Sweep& s, Run& run) {
                    openProfile(s, run, s.h().server().baseUrl().toString() + "/storage/v1/object/public/avatars/old.png");
                },
                [](Sweep& s, Run& run) {
                    qobject_cast<ProfileScreen*>(run.screen.data())->state().deleteAvatar().detach();
                    s.confirm();
                },
                [](Sweep& s, Run&) { return expect(s.me().value("avatar_url").isNull(), "avatar still set"); }});

    ops.append({"theme save",
                [](Sweep& s, Run& run) {
                    auto* screen = s.show(run, new ThemeSettingsScreen);
                    const auto& accents = ThemeSettingsScreenState::accents();
                    // The accent is picked by run number modulo the list size: with 5 accents, run
                    // 12 picks the one at index 2.
                    run.text = accents.at(run.number % accents.size()).name;
                    screen->state().selectedAccent = run.text;
                },
                [](Sweep&, Run& run) {
                    auto* screen = qobject_cast<ThemeSettingsScreen*>(run.screen.data());
                    screen->state().save(screen);
                },
                [](Sweep&, Run& run) {
                    // The service may be absent; then the run fails as "accent not stored".
                    auto* store = AppContext::service<plugins::PreferencesStore>();
                    return expect(store && store->getString(QString::fromLatin1(ThemeService::kAccentKey)) == run.text,
                                  "accent not stored");
                }});

    ops.append({"sign-in",
                [](Sweep& s, Run& run) {
                    // The stored identity is forgotten first, so the check can tell whether this
                    // run stored one.
                    for (const char* key : {AuthService::kUserIdKey, AuthService::kUserTagKey, AuthService::kIsLoggedInKey})
                        s.h().forgetStored(QString::fromLatin1(key));
                    // The log is cleared so that the check counts only this run's token requests.
                    s.h().server().clearRequestLog();
                    auto* screen = s.show(run, new LoginScreen(QStringLiteral("alice")));
                    AccountHarness::type(screen, "passwordField", QStringLiteral("secret1"));
                },
                [](Sweep&, Run& run) { qobject_cast<LoginScreen*>(run.screen.data())->login().detach(); },
                [](Sweep& s, Run&) {
                    // Closed before the password lookup answered, the sign-in stops there; once
                    // the session was asked for, the identity must be stored.
                    const bool asked = s.h().server().countRequests(QStringLiteral("POST"), QStringLiteral("/auth/v1/token")) > 0;
                    const std::optional<QString> stored = await(AuthService().getCurrentUserId());
                    QString failure;
                    if (asked && stored != s.h().me().id)
                        failure = QStringLiteral("signed in, but no identity stored");
                    if (!asked && stored)
                        failure = QStringLiteral("an identity stored without a sign-in");
                    // Whatever the result, the harness user is signed in and stored again for the
                    // runs that follow.
                    s.restoreAlice();
                    return failure;
                }});

    ops.append({"registration",
                [](Sweep& s, Run& run) {
                    // The run number makes the tag unique, and the e-mail is built from it.
                    run.text = QStringLiteral("newbie") + QString::number(run.number);
                    auto* screen = s.show(run, new RegisterScreen(run.text));
                    AccountHarness::type(screen, "nameField", QStringLiteral("Новичок"));
                    AccountHarness::type(screen, "emailField", run.text + QStringLiteral("@example.com"));
                    AccountHarness::type(screen, "phoneField", QStringLiteral("+7 999 123 45 67"));
                    // The first step is passed during preparation, so only the final step's
                    // submission is counted.
                    screen->nextStep();
                    AccountHarness::type(screen, "passwordField", QStringLiteral("secret42"));
                    AccountHarness::type(screen, "confirmField", QStringLiteral("secret42"));
                },
                [](Sweep&, Run& run) { qobject_cast<RegisterScreen*>(run.screen.data())->nextStep(); },
                [](Sweep& s, Run& run) {
                    // The new user is found by its tag, and its id must be the one stored as
                    // current.
                    const QJsonArray row = s.rows(QStringLiteral("users"), QUrlQuery{{"tag", "eq." + run.text}});
                    const std::optional<QString> stored = await(AuthService().getCurrentUserId());
                    QString failure;
                    if (row.isEmpty())
                        failure = QStringLiteral("no users row");
                    else if (stored != row.first().toObject().value("id").toString())
                        failure = QStringLiteral("the new identity is not stored");
                    s.restoreAlice();
                    return failure;
                }});

    return ops;
}

} // namespace

int main(int argc, char** argv)
{
    // Everything below runs on this application's event loop; the sweep, its harness and its
    // server objects are destroyed before the summary is printed.
    QApplication app(argc, argv);
    int pairs = 0;
    int failed = 0;
    int slidOut = 0;
    {
        Sweep sweep;
        // NELVIK_SWEEP_ONLY=name sweeps that operation alone (a sanitizer report ends the run).
        const QString only = qEnvironmentVariable("NELVIK_SWEEP_ONLY");
        const QList<Operation> ops = operations();
        for (qsizetype index = 0; index < ops.size(); ++index) {
            const Operation& op = ops.at(index);
            // With the variable set, every other operation is skipped.
            if (!only.isEmpty() && only != QLatin1String(op.name))
                continue;
            // An empty failure is a pass; any other failure is counted and written to stderr at
            // once.
            auto report = [&](int k, CloseBy how, const QString& failure) {
                if (failure.isEmpty())
                    return;
                ++failed;
                std::fprintf(stderr, "FAIL %s, %s at suspension %d: %s\n", op.name, closeName(how), k, qPrintable(failure));
            };
            // Left alone, the operation tells how often it suspends.
            Run alone;
            alone.number = sweep.nextRun();
            QString failure;
            // Its count bounds the sweep: every k from 1 up to it is closed at.
            const int suspensions = sweep.runOnce(op, alone, 0, CloseBy::Deletion, failure)->suspensions();
            report(0, CloseBy::Deletion, failure);
            std::fprintf(stderr, "%s: %d suspensions\n", op.name, suspensions);
            for (int k = 1; k <= suspensions; ++k) {
                // Deleted at once, then taken away by the navigator: the three ways in turn,
                // shifted per operation so that they fall on different suspensions.
                static constexpr CloseBy kLeaving[] = {CloseBy::Pop, CloseBy::Replace, CloseBy::ReplaceAll};
                // Worked shift: for the first operation k 1, 2, 3, 4 leave by pop, replace, stack
                // replace, pop; for the second, k 1 starts at replace.
                for (CloseBy how : {CloseBy::Deletion, kLeaving[(k - 1 + index) % 3]}) {
                    Run run;
                    run.number = sweep.nextRun();
                    QString closedFailure;
                    bool alive = false;
                    const auto counter = sweep.runOnce(op, run, k, how, closedFailure, &alive);
                    // An operation that took a shorter road this time (a session that needed no
                    // refresh) ended before the close was due: that pair is not counted.
                    if (!counter->closed()) {
                        std::fprintf(stderr, "%s: ended after %d suspensions, before the close at %d\n", op.name,
                                     counter->suspensions(), k);
                        // A run that never closed is not a pair, but its check result is still
                        // reported.
                        report(k, how, closedFailure);
                        continue;
                    }
                    ++pairs;
                    // Counts only leaving closes whose page was still alive at the end of the
                    // operation.
                    slidOut += how != CloseBy::Deletion && alive;
                    report(k, how, closedFailure);
                }
            }
        }
    }
    std::printf("of them, %d ended while the page they closed slid out\n", slidOut);
    std::printf("swept %d operation/suspension pairs, %d failed\n", pairs, failed);
    // Exits with 1 when any run failed, including unclosed runs whose checks failed.
    return failed == 0 ? 0 : 1;
}
