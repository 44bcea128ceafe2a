#pragma once

#include "nelvik/backend/backend_client.h"

namespace nelvik::app {

// The process's backend client, for the services that are not handed one.
inline backend::BackendClient& backendClient()
{
    return backend::BackendClient::instance();
}

} // namespace nelvik::app
