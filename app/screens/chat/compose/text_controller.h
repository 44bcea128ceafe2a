#pragma once
// The text and selection of an input field, kept apart from the field so that the
// conversation state can read and change the compose text without a widget.

#include <QObject>
#include <QString>

namespace nelvik::app {

class TextController : public QObject {
    Q_OBJECT
public:
    explicit TextController(QObject* parent = nullptr) : QObject(parent) {}

    const QString& text() const { return _text; }
    // Selection in UTF-16 units; -1 while the field never had a cursor.
    int selectionStart() const { return _selectionStart; }
    int selectionEnd() const { return _selectionEnd; }
    bool hasSelectionRange() const { return _selectionStart >= 0; }

    // Replaces text and selection; emits changed() when anything differs.
    void setValue(const QString& text, int selectionStart, int selectionEnd);
    void setText(const QString& text) { setValue(text, int(text.size()), int(text.size())); }
    void setSelection(int start, int end) { setValue(_text, start, end); }
    void clear() { setValue(QString(), 0, 0); }

signals:
    void changed();

private:
    QString _text;
    int _selectionStart = -1;
    int _selectionEnd = -1;
};

} // namespace nelvik::app
