/*
 * Turns a caught exception into display text: the project's Error gives its own text, other
 * standard exceptions get a prefix before what(), and anything else gets a fixed fallback.
 */
#include "nelvik/core/errors.h"

namespace nelvik {

QString errorText(const std::exception& error)
{
    if (auto* own = dynamic_cast<const Error*>(&error))
        return own->text();
    return QStringLiteral("Exception: ") + QString::fromUtf8(error.what());
}

QString errorText(std::exception_ptr error)
{
    // A null pointer yields only the bare prefix, with nothing after it.
    if (!error)
        return QStringLiteral("Exception: ");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return errorText(e);
    } catch (...) {
        return QStringLiteral("Exception: unknown error");
    }
}

} // namespace nelvik
