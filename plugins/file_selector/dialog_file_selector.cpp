/*
 * Shows Qt file dialogs for opening files, saving files and picking gallery images, and gives the
 * chosen absolute path through a coroutine. openFile, saveFile and pickImage all end in runDialog.
 * runDialog either asks the test answer function or opens a QFileDialog whose finished signal
 * settles a Completion that the coroutine awaits. A cancel gives none; a dialog destroyed before
 * it finishes fails the wait.
 */
#include "dialog_file_selector.h"

#include "nelvik/core/errors.h"
#include "nelvik/core/logging.h"
#include "nelvik/plugins/internal/completion.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>

namespace nelvik::plugins {

QStringList DialogFileSelector::nameFilters(const QList<FileTypeGroup>& groups)
{
    QStringList filters;
    for (const FileTypeGroup& group : groups) {
        QStringList patterns;
        for (const QString& ext : group.extensions)
            patterns << (ext == QLatin1String("*") ? QStringLiteral("*") : QStringLiteral("*.") + ext);
        if (patterns.isEmpty())
            patterns << QStringLiteral("*");
        filters << QStringLiteral("%1 (%2)").arg(group.label, patterns.join(QLatin1Char(' ')));
    }
    return filters;
}

Task<std::optional<QString>> DialogFileSelector::openFile(OpenFileRequest request)
{
    co_return co_await runDialog(std::move(request), false);
}

Task<std::optional<QString>> DialogFileSelector::saveFile(OpenFileRequest request)
{
    co_return co_await runDialog(std::move(request), true);
}

Task<std::optional<QString>> DialogFileSelector::runDialog(OpenFileRequest request, bool save)
{
    if (_answer) {
        std::optional<QString> chosen = _answer(request);
        // The answer function's path is made absolute like a dialog's; a relative one resolves
        // against the current directory.
        if (chosen)
            chosen = QFileInfo(*chosen).absoluteFilePath();
        co_return chosen;
    }
    // QFileDialog is a widget and needs a QApplication, not just a GUI or core application.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        throw Error(QStringLiteral("Диалог выбора файла недоступен"));

    auto* dialog = new QFileDialog(QApplication::activeWindow());
    // The dialog deletes itself once closed, which emits the destroyed signal handled below.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (save && !request.suggestedName.isEmpty())
        dialog->selectFile(request.suggestedName);
    dialog->setNameFilters(nameFilters(request.groups));
    if (!request.initialDirectory.isEmpty())
        dialog->setDirectory(request.initialDirectory);
    if (!request.confirmLabel.isEmpty())
        dialog->setLabelText(QFileDialog::Accept, request.confirmLabel);

    internal::Completion<std::optional<QString>> done;
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done](int result) mutable {
        const QStringList files = dialog->selectedFiles();
        // A rejected dialog and an empty selection both count as a cancel.
        if (result == QDialog::Accepted && !files.isEmpty())
            done.settle(QFileInfo(files.first()).absoluteFilePath());
        else
            done.settle(std::nullopt);
    });
    // This also fires when the dialog is deleted after finishing; by then the Completion ignores
    // the fail, so only a dialog that goes away without finishing ends in an error.
    QObject::connect(dialog, &QObject::destroyed, [done]() mutable {
        done.fail(QStringLiteral("Диалог выбора файла закрыт"));
    });
    // open() shows the dialog and returns at once, so the coroutine suspends on the Completion
    // instead of blocking in a nested loop.
    dialog->open();
    co_return co_await done;
}

Task<std::optional<QString>> DialogFileSelector::pickImage(ImageSource source, PickImageOptions)
{
    if (source == ImageSource::Camera)
        throw Error(QStringLiteral("Камера недоступна на этом устройстве"));
    // The desktop gallery hands back the file as chosen: no resizing, no recompression.
    OpenFileRequest request;
    request.groups = {imagesGroup()};
    co_return co_await openFile(std::move(request));
}

} // namespace nelvik::plugins
