#pragma once
// PDF files made by the tests: real pages with large text, and the broken kinds.

#include <QBuffer>
#include <QByteArray>
#include <QPainter>
#include <QPdfWriter>
#include <QString>

namespace nelvik::test {

// `pages` A5 pages, each with "Страница N из M" in large type and a few lines under it.
inline QByteArray makePdf(int pages, const QString& title = QStringLiteral("Квартальный отчёт"))
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A5));
    writer.setResolution(72);
    writer.setTitle(title);
    QPainter painter(&writer);
    for (int i = 1; i <= pages; ++i) {
        if (i > 1)
            writer.newPage();
        QFont big = painter.font();
        big.setPixelSize(28);
        big.setBold(true);
        painter.setFont(big);
        painter.drawText(QRect(30, 40, 360, 40), Qt::AlignLeft, title);
        painter.drawText(QRect(30, 90, 360, 40), Qt::AlignLeft, QStringLiteral("Страница %1 из %2").arg(i).arg(pages));
        QFont small = big;
        small.setPixelSize(14);
        small.setBold(false);
        painter.setFont(small);
        for (int line = 0; line < 8; ++line)
            painter.drawText(QRect(30, 160 + line * 24, 360, 20), Qt::AlignLeft,
                             QStringLiteral("Строка %1: выручка выросла на %2 %").arg(line + 1).arg(line * 3 + i % 7));
    }
    painter.end();
    return buffer.data();
}

// A real PDF whose trailer asks for a password that nobody knows.
inline QByteArray makeLockedPdf()
{
    QByteArray pdf = makePdf(2);
    const qsizetype trailer = pdf.lastIndexOf("trailer");
    const qsizetype open = pdf.indexOf("<<", trailer);
    const QByteArray encrypt =
        " /Encrypt << /Filter /Standard /V 1 /R 2 /Length 40 /P -44"
        " /O <0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef>"
        " /U <fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210> >>"
        " /ID [<00112233445566778899aabbccddeeff> <00112233445566778899aabbccddeeff>]";
    if (open > 0)
        pdf.insert(open + 2, encrypt);
    return pdf;
}

} // namespace nelvik::test
