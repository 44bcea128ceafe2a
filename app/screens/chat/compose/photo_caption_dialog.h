#pragma once
// "Фото": a preview of the picked picture, a caption field and "Отмена" / "Отправить". Sending
// hands the caption to Attachments; a picture that does not decode shows a broken-image box.

class QWidget;

namespace nelvik::app {

class Attachments;
class ModalDialog;
struct PhotoDraft;

class PhotoCaptionDialog {
public:
    PhotoCaptionDialog() = delete;
    static constexpr int kPreviewHeight = 200;
    // Share of the window's width taken by the preview and the field.
    static constexpr double kWidthShare = 0.7;

    static ModalDialog* open(QWidget* context, Attachments* attachments, const PhotoDraft& draft);
};

} // namespace nelvik::app
