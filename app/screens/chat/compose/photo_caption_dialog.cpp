/*
 * Opens the photo caption dialog: a title, a PhotoPreview of the picked picture, a caption field
 * and cancel and send buttons, all inside a ModalDialog. The width of the preview and field is a
 * share of the window's width. PhotoPreview decodes the bytes once, scaled down to what the box
 * needs, and paints them to cover the box with rounded corners, or a broken-image mark. Send reads
 * the caption, closes the dialog and hands the draft and caption to Attachments, if it still
 * exists.
 */
#include "screens/chat/compose/photo_caption_dialog.h"

#include "screens/chat/compose/attachments.h"
#include "toolkit/modal_dialog.h"
#include "toolkit/theme_styles.h"
#include "widgets/message_bubble/bubble_icons.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace nelvik::app {

namespace {

// Decodes at most the size the preview needs, so a huge picture costs no more than that.
QImage decodePreview(const QByteArray& bytes, const QSize& box)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Read from the header without decoding. It is invalid when the format cannot tell the size,
    // and the picture is then decoded at full size.
    const QSize full = reader.size();
    if (full.isValid() && !full.isEmpty()) {
        // Cover the box: the smaller side fits, the other is cropped when painted.
        const QSize scaled = full.scaled(box, Qt::KeepAspectRatioByExpanding);
        // Only ever scales down; a picture smaller than the box is decoded as it is and stretched
        // when painted.
        if (scaled.width() < full.width())
            reader.setScaledSize(scaled);
    }
    return reader.read();
}

class PhotoPreview : public QWidget {
public:
    PhotoPreview(const QByteArray& bytes, const QSize& size, QWidget* parent) : QWidget(parent)
    {
        setFixedSize(size);
        // The box is in device pixels so the preview stays sharp on high-density screens; at a
        // ratio of 2.0 a 700x200 preview decodes for 1400x400.
        _image = decodePreview(bytes, size * devicePixelRatioF());
        setObjectName(_image.isNull() ? QStringLiteral("photoPreviewBroken") : QStringLiteral("photoPreview"));
    }
    bool decoded() const { return !_image.isNull(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(rect(), 12, 12);
        // The rounded clip applies to both the picture and the broken-image box.
        p.setClipPath(clip);
        if (_image.isNull()) {
            p.fillRect(rect(), QColor(0xFF424242));
            // A 48 px icon centred in the box.
            const QRectF icon(width() / 2.0 - 24, height() / 2.0 - 24, 48, 48);
            BubbleIcons::paint(p, BubbleIcons::Shape::BrokenImage, icon, QColor(0xFF9E9E9E));
            return;
        }
        // The image is scaled to cover and centred, so the overflow is cropped evenly. A 700x525
        // image in 700x200 is drawn from y = -162.5.
        const QSizeF cover = QSizeF(_image.size()).scaled(size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target((width() - cover.width()) / 2, (height() - cover.height()) / 2, cover.width(), cover.height());
        p.drawImage(target, _image);
    }

private:
    QImage _image;
};

} // namespace

ModalDialog* PhotoCaptionDialog::open(QWidget* context, Attachments* attachments, const PhotoDraft& draft)
{
    // For a 1000 px window the preview and the field are 700 px wide.
    const int width = int((context->window() ? context->window()->width() : context->width()) * kWidthShare);
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("photoCaptionDialog"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 12);
    column->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("Фото"), content);
    ThemeStyles::setStyleSheet(title, QStringLiteral("color: {onSurface}; font-size: 18px; font-weight: 600;"));
    column->addWidget(title);
    column->addWidget(new PhotoPreview(draft.bytes, QSize(width, kPreviewHeight), content));
    auto* field = new QPlainTextEdit(content);
    field->setObjectName(QStringLiteral("photoCaptionField"));
    field->setPlaceholderText(QStringLiteral("Добавить подпись..."));
    field->setFixedWidth(width);
    // Two lines show; a longer caption scrolls inside the field.
    field->setFixedHeight(field->fontMetrics().lineSpacing() * 2 + 18);
    ThemeStyles::setStyleSheet(field, QStringLiteral("QPlainTextEdit { background: {fieldVariant}; color: {onSurface};"
                                                     " border-radius: 8px; padding: 4px; border: none; }"));
    column->addWidget(field);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), content);
    cancel->setObjectName(QStringLiteral("photoCaptionCancel"));
    auto* send = new QPushButton(QStringLiteral("Отправить"), content);
    send->setObjectName(QStringLiteral("photoCaptionSend"));
    for (QPushButton* b : {cancel, send})
        b->setStyleSheet(QStringLiteral("QPushButton { color: #1A73E8; background: transparent; border: none;"
                                        " padding: 8px; font-size: 14px; }"));
    buttons->addWidget(cancel);
    buttons->addWidget(send);
    column->addLayout(buttons);

    ModalDialogOptions options;
    // The extra 40 px covers the content's 20 px left and right margins.
    options.maxWidth = width + 40;
    ModalDialog* dialog = ModalDialog::open(context, content, options);
    field->setFocus();
    // A guarded pointer, so the confirmation is skipped when Attachments is destroyed while the
    // dialog is open.
    QPointer<Attachments> owner(attachments);
    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->done(false); });
    // The draft is captured by value and outlives the caller's reference.
    QObject::connect(send, &QPushButton::clicked, dialog, [dialog, owner, field, draft] {
        // Ignores clicks once the dialog is done, so a double click does not confirm twice.
        if (dialog->isDone())
            return;
        // Read before done(true) closes the dialog.
        const QString caption = field->toPlainText();
        dialog->done(true);
        if (owner)
            owner->onCaptionConfirmed(draft, caption);
    });
    return dialog;
}

} // namespace nelvik::app
