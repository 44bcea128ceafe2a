#pragma once
// Publishes a service under its interface. The registry hands out the pointer as the
// interface type, so it is stored as exactly that type, and deleted through it.

#include "nelvik/engine/plugin_registrar.h"

#include <memory>

namespace nelvik::plugins::internal {

template <typename Interface, typename Impl>
void publish(engine::PluginRegistrar* registrar, std::unique_ptr<Impl> service)
{
    Interface* pointer = service.release();
    registrar->PublishService(Interface::kInterfaceId, pointer,
                              [](void* p) { delete static_cast<Interface*>(p); });
}

} // namespace nelvik::plugins::internal
