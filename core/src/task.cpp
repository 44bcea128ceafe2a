/*
 * Logs an exception escaping a detached task; any throw from logging is swallowed to keep
 * noexcept.
 */
#include "nelvik/core/task.h"

#include "nelvik/core/errors.h"
#include "nelvik/core/logging.h"

namespace nelvik::detail {

void reportDetachedException(std::exception_ptr error) noexcept
{
    try {
        qCWarning(lcCore).noquote() << "❌ Необработанная ошибка в фоновой задаче:" << errorText(error);
    } catch (...) {
    }
}

} // namespace nelvik::detail
