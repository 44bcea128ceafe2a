#pragma once
// The file-open dialog with named groups of extensions, and the image picker.

#include "nelvik/core/task.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace nelvik::plugins {

struct FileTypeGroup {
    QString label;
    // Without dots; {"*"} (or empty) is any file.
    QStringList extensions;
};

struct OpenFileRequest {
    QList<FileTypeGroup> groups;
    QString initialDirectory; // empty: the dialog's own choice
    QString confirmLabel;     // empty: the dialog's own label
    QString suggestedName;    // save dialog only: the file name offered at first
};

enum class ImageSource { Gallery, Camera };

struct PickImageOptions {
    std::optional<int> maxWidth;
    std::optional<int> maxHeight;
    std::optional<int> imageQuality;
};

class FileSelector {
public:
    static constexpr const char* kInterfaceId = "nelvik.FileSelector/1";
    virtual ~FileSelector() = default;

    // The chosen file's absolute path; none when the user cancels. Throws nelvik::Error when
    // the dialog fails.
    virtual Task<std::optional<QString>> openFile(OpenFileRequest request) = 0;

    // The path to write to, chosen in a save dialog (an existing file is confirmed by the
    // dialog); none when the user cancels. Throws nelvik::Error when the dialog fails.
    virtual Task<std::optional<QString>> saveFile(OpenFileRequest request) = 0;

    // The gallery is the open dialog with the one group "Images"; the chosen file comes back
    // unchanged whatever the options ask. The camera source throws nelvik::Error.
    virtual Task<std::optional<QString>> pickImage(ImageSource source, PickImageOptions options = {}) = 0;

    // Answers every dialog without showing one: the function gets the request and returns
    // the chosen path, none for a cancel, or throws for a failing dialog. An empty function
    // restores the native dialog. For tests.
    using DialogAnswer = std::function<std::optional<QString>(const OpenFileRequest&)>;
    virtual void setDialogAnswer(DialogAnswer answer) = 0;

    // The one group of the image picker's gallery.
    static FileTypeGroup imagesGroup()
    {
        return {QStringLiteral("Images"),
                {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                 QStringLiteral("bmp"), QStringLiteral("webp"), QStringLiteral("gif"),
                 QStringLiteral("tif"), QStringLiteral("tiff"), QStringLiteral("apng")}};
    }
};

} // namespace nelvik::plugins
