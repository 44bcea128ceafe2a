#pragma once
// The message list's scroll position as the conversation state sees it. Offset 0 is the
// newest end (the bottom) and offsets grow towards older messages, so a page of older
// messages put in front leaves the offset, and what the user sees, unchanged.
// The list view attaches itself as the client; without one, hasClients() is false.

#include "nelvik/core/clock.h"

#include <QObject>
#include <QPointer>
#include <QRectF>

#include <functional>
#include <optional>

namespace nelvik::app {

class ScrollController : public QObject {
    Q_OBJECT
public:
    // What the list view offers.
    class Client {
    public:
        virtual ~Client() = default;
        virtual double scrollOffset() const = 0;
        virtual double maxScrollExtent() const = 0;
        virtual double viewportHeight() const = 0;
        virtual void setScrollOffset(double offset) = 0;
        // The laid-out box of the row of the timeline's index `row`, relative to the top of the
        // visible area; none when the view has not laid that row out.
        virtual std::optional<QRectF> rowBox(int row) const = 0;
    };

    enum class Curve { EaseOut, EaseInOutCubic, EaseOutCubic };

    explicit ScrollController(QObject* parent = nullptr);
    ~ScrollController() override;

    void attach(Client* client);
    void detach(Client* client);
    bool hasClients() const { return _client != nullptr; }
    Client* client() const { return _client; }

    double offset() const;
    double maxScrollExtent() const;
    double viewportHeight() const;
    void jumpTo(double offset);
    // Animates on the clock seam; a jump or a new animation replaces a running one.
    void animateTo(double offset, int durationMs, Curve curve);
    bool isAnimating() const { return _animation.isActive(); }

    // The client tells every change of the position (and of the extent).
    void notifyScrolled() { emit scrolled(); }
    // The client tells every layout pass, after which its row boxes hold.
    void notifyLaidOut() { emit laidOut(); }

    static double transform(Curve curve, double t);

signals:
    void scrolled();
    void laidOut();

private:
    Client* _client = nullptr;
    RepeatingTimer _animation;
    double _from = 0;
    double _to = 0;
    int _durationMs = 0;
    qint64 _startMicros = 0;
    Curve _curve = Curve::EaseOut;
};

} // namespace nelvik::app
