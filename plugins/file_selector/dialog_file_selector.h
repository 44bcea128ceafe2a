#pragma once
// FileSelector on QFileDialog, opened without a nested event loop.

#include "nelvik/plugins/file_selector.h"

namespace nelvik::plugins {

class DialogFileSelector final : public FileSelector {
public:
    Task<std::optional<QString>> openFile(OpenFileRequest request) override;
    Task<std::optional<QString>> saveFile(OpenFileRequest request) override;
    Task<std::optional<QString>> pickImage(ImageSource source, PickImageOptions options) override;
    void setDialogAnswer(DialogAnswer answer) override { _answer = std::move(answer); }

    // "Документы (*.pdf *.doc)", "Все файлы (*)".
    static QStringList nameFilters(const QList<FileTypeGroup>& groups);

private:
    Task<std::optional<QString>> runDialog(OpenFileRequest request, bool save);

    DialogAnswer _answer;
};

} // namespace nelvik::plugins
