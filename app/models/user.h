#pragma once
// A person as the screens need one. A plain value: the services that read `users` rows build it.

#include <QDate>
#include <QString>

#include <optional>

namespace nelvik::app {

struct User {
    QString id;
    QString name;     // display name
    QString username; // the tag; "" when the row gives none
    std::optional<QString> avatarUrl;
    std::optional<QString> email;  // filled only for the signed-in user
    std::optional<QString> phone;  // never filled
    std::optional<QString> status; // presence value, not yet normalised
    std::optional<QDate> birthDate; // never filled
    std::optional<QString> inviteCode;
    std::optional<QString> invitedByUserId;
    std::optional<QString> identityPublicKey;

    friend bool operator==(const User&, const User&) = default;
};

} // namespace nelvik::app
