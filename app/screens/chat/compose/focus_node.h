#pragma once
// Who holds the keyboard focus of one field, kept apart from the field widget so that the
// conversation state can move the focus without pixels; the field follows the requests.

#include <QObject>

namespace nelvik::app {

class FocusNode : public QObject {
    Q_OBJECT
public:
    explicit FocusNode(QObject* parent = nullptr) : QObject(parent) {}
    bool hasFocus() const { return _hasFocus; }
    void requestFocus() { setFocus(true); }
    void unfocus() { setFocus(false); }
    // The field reports its real focus here.
    void setFocus(bool focused)
    {
        if (_hasFocus == focused)
            return;
        _hasFocus = focused;
        emit focusChanged(focused);
    }

signals:
    void focusChanged(bool focused);

private:
    bool _hasFocus = false;
};

} // namespace nelvik::app
