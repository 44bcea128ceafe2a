#pragma once
// The real platform services for tests: every plugin registered, in the host's order, into a
// registry of the test's own that is made current.

#include "nelvik/engine/service_registry.h"
#include "nelvik/plugins/file_selector.h"

#include <QList>

#include <memory>

namespace nelvik::test {

// The registry stays current until it is destroyed.
std::unique_ptr<engine::ServiceRegistry> installPlatformServices();

// Answers the file dialogs of the current registry's file selector: `answer` gets each
// request and returns the chosen path, none for a cancel, or throws for a failing dialog.
void answerFileDialogs(plugins::FileSelector::DialogAnswer answer);

// Answers every file dialog with `path` and keeps the requests it saw in `requests`
// (when given), so a test can check the groups that were asked for.
void answerFileDialogsWith(std::optional<QString> path, QList<plugins::OpenFileRequest>* requests = nullptr);

} // namespace nelvik::test
