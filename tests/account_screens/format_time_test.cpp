// The chat list's time column, under a fixed time zone with daylight saving (TZ is set by
// the test's environment to Europe/Berlin).

#include "screens/home/home_desktop_screen_state.h"

#include <QTest>
#include <QTimeZone>

using nelvik::app::HomeDesktopScreenState;
using nelvik::app::Timestamp;

class FormatTimeTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Every row below depends on this zone's daylight-saving dates, so a different system zone
        // fails here first.
        QCOMPARE(QTimeZone::systemTimeZoneId(), QByteArray("Europe/Berlin"));
    }

    void formatsByCalendarDate_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("expected");
        // No zone is given, so these are local times in the system zone checked above.
        const auto at = [](int y, int mo, int d, int h, int mi) { return QDateTime(QDate(y, mo, d), QTime(h, mi)); };
        const QDateTime noon = at(2026, 6, 17, 12, 0);
        // The calendar day decides the format: the same day as now gives HH:mm, the day before
        // gives the yesterday word, and any other day, past or future, gives day.month without
        // padding, e.g. 3 January 2024 gives 3.1.
        QTest::newRow("today, padded") << noon << at(2026, 6, 17, 9, 5) << "09:05";
        QTest::newRow("today at midnight") << noon << at(2026, 6, 17, 0, 0) << "00:00";
        QTest::newRow("later today") << noon << at(2026, 6, 17, 23, 59) << "23:59";
        QTest::newRow("yesterday late") << noon << at(2026, 6, 16, 23, 59) << "Вчера";
        QTest::newRow("yesterday at midnight") << noon << at(2026, 6, 16, 0, 0) << "Вчера";
        QTest::newRow("two days ago") << noon << at(2026, 6, 15, 23, 59) << "15.6";
        QTest::newRow("3 January, earlier year") << noon << at(2024, 1, 3, 8, 0) << "3.1";
        QTest::newRow("future date") << noon << at(2026, 12, 25, 10, 0) << "25.12";
        QTest::newRow("tomorrow") << noon << at(2026, 6, 18, 1, 0) << "18.6";
        QTest::newRow("new year's yesterday") << at(2027, 1, 1, 8, 0) << at(2026, 12, 31, 22, 0) << "Вчера";
        // The clocks went forward on 29 March: that day had 23 hours.
        QTest::newRow("day after spring change") << at(2026, 3, 30, 10, 0) << at(2026, 3, 29, 0, 30) << "Вчера";
        QTest::newRow("spring change day itself") << at(2026, 3, 29, 10, 0) << at(2026, 3, 28, 0, 30) << "Вчера";
        // 28 March 23:30 is only 33.5 hours before 30 March 10:00, since that span lost an hour,
        // but it is two calendar days back, so the date is shown.
        QTest::newRow("before spring change") << at(2026, 3, 30, 10, 0) << at(2026, 3, 28, 23, 30) << "28.3";
        // The clocks went back on 25 October: that day had 25 hours.
        QTest::newRow("day after autumn change") << at(2026, 10, 26, 0, 10) << at(2026, 10, 25, 0, 5) << "Вчера";
        // Only 9.5 hours pass, but the calendar day differs, so it is yesterday and not a time.
        QTest::newRow("late on autumn change day") << at(2026, 10, 26, 9, 0) << at(2026, 10, 25, 23, 30) << "Вчера";
        QTest::newRow("before autumn change") << at(2026, 10, 26, 9, 0) << at(2026, 10, 24, 23, 30) << "24.10";
    }
    void formatsByCalendarDate()
    {
        QFETCH(QDateTime, now);
        QFETCH(QDateTime, time);
        QFETCH(QString, expected);
        QCOMPARE(HomeDesktopScreenState::formatTime(Timestamp::fromDateTime(time), now), expected);
    }

    void noTimeIsEmpty()
    {
        const QDateTime now = QDateTime::currentDateTime();
        // A missing timestamp and a default-constructed one both give an empty string.
        QCOMPARE(HomeDesktopScreenState::formatTime(std::nullopt, now), QString());
        QCOMPARE(HomeDesktopScreenState::formatTime(Timestamp(), now), QString());
    }

    void backendTimesWithZoneShowLocally()
    {
        // A UTC time of 22:30 on 16 June is 00:30 on 17 June in Berlin (summer time).
        const auto parsed = Timestamp::parse(QStringLiteral("2026-06-16T22:30:00Z"));
        QVERIFY(parsed);
        // Now is 12:00 on 17 June, so 00:30 local on 17 June is the same day and shows as a time.
        QCOMPARE(HomeDesktopScreenState::formatTime(parsed, QDateTime(QDate(2026, 6, 17), QTime(12, 0))),
                 QStringLiteral("00:30"));
    }
};

QTEST_GUILESS_MAIN(FormatTimeTest)
#include "format_time_test.moc"
