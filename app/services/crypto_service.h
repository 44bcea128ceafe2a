#pragma once
// The process-wide cipher for message texts: AES-256-CBC with PKCS#7 padding under one key
// from the installation setting "cipher_key" (44 base64 characters, 32 bytes). A payload is
// the standard base64 of a fresh 16-byte IV followed by the ciphertext of the UTF-8 text.

// A Qt header first: moc cannot parse the standard headers that task.h opens with.
#include <QtGlobal>

#include "nelvik/core/task.h"

#include <QByteArray>
#include <QString>

#include <memory>

struct evp_cipher_ctx_st;

namespace nelvik::app {

class CryptoService {
public:
    static CryptoService& instance();

    // Decodes the key setting; returns at once when already initialised. Throws
    // Error("Ошибка инициализации криптографии: ...") and stays uninitialised on failure.
    Task<void> init();
    bool initialized() const { return _initialized; }

    // "" for "", otherwise a payload. Throws when not initialised or when encryption fails.
    QString encrypt(const QString& plainText) const;
    // Never throws for bad input: texts that are no payload of this key come back unchanged.
    // A payload of a payload is opened twice, never more. Throws only when not initialised.
    QString decrypt(const QString& payload) const;

    // Back to the uninitialised state (tests).
    void resetForTesting();

private:
    CryptoService() = default;
    static bool looksLikeEncryptedPayload(const QString& text);
    // One decryption pass; nullopt when the text is no payload of this key.
    std::optional<QString> openOnce(const QString& text) const;

    QByteArray _masterKey;
    bool _initialized = false;
    // A decryption context holding the key, kept from one text to the next: making a context
    // costs more than opening a short text. Set up on first use, dropped when the key goes.
    mutable std::shared_ptr<evp_cipher_ctx_st> _decryption;
};

} // namespace nelvik::app
