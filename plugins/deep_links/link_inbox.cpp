/*
 * Takes links from the host, keeps the latest valid one and announces each one it accepts.
 */
#include "link_inbox.h"

#include "nelvik/core/logging.h"

namespace nelvik::plugins {

void LinkInbox::deliver(const QUrl& link)
{
    // A link without a scheme, such as a bare relative path, is dropped and leaves the stored link
    // as it was.
    if (!link.isValid() || link.scheme().isEmpty()) {
        qCDebug(lcPlugins) << "deep links: dropped a link that is no URL";
        return;
    }
    _latest = link;
    emit linkReceived(link);
}

} // namespace nelvik::plugins
