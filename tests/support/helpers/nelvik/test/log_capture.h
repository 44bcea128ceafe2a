#pragma once
// Debug lines of one logging category, caught while the object lives (one at a time).

#include <QString>
#include <QStringList>

namespace nelvik::test {

class LogCapture {
public:
    explicit LogCapture(const char* category);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const;
    bool contains(const QString& text) const;
    void clear();
};

} // namespace nelvik::test
