#pragma once
// DeepLinks: keeps the latest incoming link and announces each one.

#include "nelvik/plugins/deep_links.h"

namespace nelvik::plugins {

class LinkInbox final : public DeepLinks {
    Q_OBJECT
public:
    using DeepLinks::DeepLinks;

    std::optional<QUrl> latestLink() const override { return _latest; }
    void deliver(const QUrl& link) override;

private:
    std::optional<QUrl> _latest;
};

} // namespace nelvik::plugins
