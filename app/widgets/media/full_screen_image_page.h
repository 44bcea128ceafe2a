#pragma once
// The full-screen picture: a black page with a close button and a save button ("Сохранить")
// above the zoomable picture, and its caption on a dark band below when there is one. Saving
// asks where to through the platform's file dialog and downloads the original there; success
// is told only once the whole file has been written.

// A Qt header first: moc cannot parse the coroutine headers that task.h opens with.
#include <QWidget>

#include "nelvik/core/task.h"

#include <QUrl>

#include <optional>

namespace nelvik::app {

class ZoomableImageView;

class FullScreenImagePage : public QWidget {
    Q_OBJECT
public:
    FullScreenImagePage(QUrl url, std::optional<QString> caption, QWidget* parent = nullptr);

    ZoomableImageView* imageView() const { return _image; }
    QUrl url() const { return _url; }
    // The save button's work: dialog, then download to the chosen path.
    Task<void> saveImage();

    // The name the save dialog offers: the caption (or "Фото") with the type the URL names.
    static QString suggestedName(const QUrl& url, const std::optional<QString>& caption);

    static constexpr const char* kSaveButtonName = "imageSave";
    static constexpr const char* kCloseButtonName = "imageClose";

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Escape closes the page, as its close button does.
    void keyPressEvent(QKeyEvent* event) override;

private:
    QUrl _url;
    std::optional<QString> _caption;
    ZoomableImageView* _image;
};

} // namespace nelvik::app
