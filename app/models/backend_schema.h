#pragma once
// What the client relies on at the backend: tables and columns, embedded selects, value sets,
// storage buckets with their object paths, and realtime channel names. The schema is "public".
// Ids are made by the backend; inserts that need the new id select "id" back as one row.

#include <QString>
#include <QUrl>

#include <cstdint>

namespace nelvik::app::schema {

inline constexpr const char* kSchema = "public";

namespace users {
inline constexpr const char* kTable = "users";
inline constexpr const char* kId = "id";
inline constexpr const char* kTag = "tag";
inline constexpr const char* kName = "name";
inline constexpr const char* kEmail = "email";
inline constexpr const char* kPhone = "phone";
inline constexpr const char* kPasswordHash = "password_hash";
inline constexpr const char* kInviteCode = "invite_code";
inline constexpr const char* kRole = "role";
inline constexpr const char* kBio = "bio";
inline constexpr const char* kBirthDate = "birth_date";
inline constexpr const char* kAvatarUrl = "avatar_url";
inline constexpr const char* kStatus = "status";
inline constexpr const char* kCreatedAt = "created_at";
} // namespace users

namespace messages {
inline constexpr const char* kTable = "messages";
inline constexpr const char* kId = "id";
inline constexpr const char* kRoomId = "room_id";
inline constexpr const char* kProfileId = "profile_id";
inline constexpr const char* kEncryptedContent = "encrypted_content";
inline constexpr const char* kEncryptedContentType = "encrypted_content_type";
inline constexpr const char* kCreatedAt = "created_at";
inline constexpr const char* kUpdatedAt = "updated_at";
inline constexpr const char* kSenderName = "sender_name";
inline constexpr const char* kSenderTag = "sender_tag";
inline constexpr const char* kSenderAvatar = "sender_avatar";
inline constexpr const char* kReplyToId = "reply_to_id";
inline constexpr const char* kReplyToContent = "reply_to_content";
inline constexpr const char* kReplyToSender = "reply_to_sender";
inline constexpr const char* kIsVoice = "is_voice";
inline constexpr const char* kVoiceUrl = "voice_url";
inline constexpr const char* kVoiceDuration = "voice_duration";
inline constexpr const char* kIsImage = "is_image";
inline constexpr const char* kImageCaption = "image_caption";
inline constexpr const char* kIsFile = "is_file";
inline constexpr const char* kFileName = "file_name";
inline constexpr const char* kFileUrl = "file_url";
inline constexpr const char* kFileSize = "file_size";
inline constexpr const char* kFileMimeType = "file_mime_type";
inline constexpr const char* kIsEdited = "is_edited";
inline constexpr const char* kIsDeleted = "is_deleted";
inline constexpr const char* kIsPinned = "is_pinned";
inline constexpr const char* kPinnedAt = "pinned_at";
// The embedded author under the key "profiles".
inline constexpr const char* kProfilesKey = "profiles";
inline constexpr const char* kSelectWithProfile = "*,profiles:profile_id(id,name,tag,avatar_url)";
} // namespace messages

namespace rooms {
inline constexpr const char* kTable = "rooms";
inline constexpr const char* kId = "id";
inline constexpr const char* kType = "type";
inline constexpr const char* kName = "name";
inline constexpr const char* kDescription = "description";
inline constexpr const char* kTag = "tag";
inline constexpr const char* kAvatarUrl = "avatar_url";
inline constexpr const char* kCreatedAt = "created_at";
inline constexpr const char* kUpdatedAt = "updated_at";
} // namespace rooms

namespace room_participants {
inline constexpr const char* kTable = "room_participants";
inline constexpr const char* kRoomId = "room_id";
inline constexpr const char* kProfileId = "profile_id";
// The user's rooms; participant rows whose room is gone are dropped (inner embed, key "rooms").
inline constexpr const char* kRoomsKey = "rooms";
inline constexpr const char* kSelectWithRoom = "room_id,rooms!inner(id,name,type,created_at,updated_at,avatar_url)";
// Members with their users rows (inner embed, key "users").
inline constexpr const char* kUsersKey = "users";
inline constexpr const char* kSelectWithUser = "profile_id,users!inner(name,tag,avatar_url)";
} // namespace room_participants

namespace pinned_messages_history {
inline constexpr const char* kTable = "pinned_messages_history";
inline constexpr const char* kRoomId = "room_id";
inline constexpr const char* kMessageId = "message_id";
inline constexpr const char* kPinnedBy = "pinned_by";
inline constexpr const char* kPinnedAt = "pinned_at";
inline constexpr const char* kUnpinnedAt = "unpinned_at";
} // namespace pinned_messages_history

namespace blocks {
inline constexpr const char* kTable = "blocks";
inline constexpr const char* kBlockerId = "blocker_id";
inline constexpr const char* kBlockedId = "blocked_id";
inline constexpr const char* kCreatedAt = "created_at";
// The "or" filter that matches both directions between users a and b.
QString bothDirectionsFilter(const QString& a, const QString& b);
} // namespace blocks

namespace user_gifts {
inline constexpr const char* kTable = "user_gifts";
inline constexpr const char* kUserId = "user_id";
inline constexpr const char* kFromUserId = "from_user_id";
inline constexpr const char* kCreatedAt = "created_at";
inline constexpr const char* kGiftKey = "gift";
inline constexpr const char* kFromUserKey = "from_user";
inline constexpr const char* kSelectWithGiftAndGiver = "*,gift:gifts(*),from_user:users!from_user_id(name,tag)";
} // namespace user_gifts

namespace gifts {
inline constexpr const char* kTable = "gifts";
inline constexpr const char* kEmoji = "emoji";
inline constexpr const char* kName = "name";
} // namespace gifts

// Value sets.
namespace room_type {
inline constexpr const char* kDirect = "direct"; // also what a missing value counts as
inline constexpr const char* kGroup = "group";
} // namespace room_type

namespace content_type {
inline constexpr const char* kText = "text/plain"; // text and reply
inline constexpr const char* kPhoto = "image/jpeg";
inline constexpr const char* kSticker = "sticker";
} // namespace content_type

namespace status {
inline constexpr const char* kOnline = "online";
inline constexpr const char* kOffline = "offline";
inline constexpr const char* kAway = "away";
inline constexpr const char* kBusy = "busy";
} // namespace status

namespace role {
inline constexpr const char* kOwner = "owner";
inline constexpr const char* kAdmin = "admin";
inline constexpr const char* kOfficial = "official";
inline constexpr const char* kModerator = "moderator";
inline constexpr const char* kPremium = "premium";
inline constexpr const char* kPoop = "poop";
inline constexpr const char* kBanned = "banned";
} // namespace role

// Storage buckets and their object paths. `epochMs` is the moment of the upload.
namespace buckets {
inline constexpr const char* kChatFiles = "chat_files";
inline constexpr const char* kChatMedia = "chat_media";
inline constexpr const char* kVoiceMessages = "voice_messages";
inline constexpr const char* kAvatars = "avatars";
inline constexpr const char* kCacheControl = "3600";

// A random part for an object name, beside its time: 8 lower-case hex digits, so that two
// uploads in one millisecond get names of their own (uploads never replace an object).
QString objectNonce();
// room id + "_" + epoch ms + "_" + nonce + "_" + the cleaned file name.
QString chatFilePath(const QString& roomId, std::int64_t epochMs, const QString& nonce, const QString& cleanedFileName);
// room id + "/" + epoch ms + "_" + nonce + "." + extension, before storage-path normalisation.
QString chatMediaPath(const QString& roomId, std::int64_t epochMs, const QString& nonce, const QString& extension);
// The extension of a picked picture: the last dot-separated part (the whole name without a
// dot), lower-cased, "jpg" when empty.
QString pictureExtension(const QString& fileName);
// "image/png" for "png", else "image/jpeg".
QString pictureContentType(const QString& extension);
// "voice_messages/" + room id + "/voice_" + epoch ms + "_" + nonce + ".m4a" (the bucket's name twice in
// its URL). The nonce keeps two recordings sent in one millisecond apart.
QString voiceMessagePath(const QString& roomId, std::int64_t epochMs, const QString& nonce);
inline constexpr const char* kVoiceContentType = "audio/m4a";
// "avatars/" + user id + "." + epoch ms + "." + extension.
QString avatarPath(const QString& userId, std::int64_t epochMs, const QString& extension);

// base URL + "/storage/v1/object/public/" + bucket + "/" + path, each segment encoded.
QString publicUrl(const QUrl& baseUrl, const QString& bucket, const QString& objectPath);
// base URL + "/storage/v1/object/avatars/" + path: the target of the avatar PUT.
QString avatarUploadUrl(const QUrl& baseUrl, const QString& objectPath);
} // namespace buckets

// Realtime channel names.
namespace channels {
QString room(const QString& roomId);                 // inserts and updates of messages in the room
QString homeChats(const QString& userId);            // inserts of messages
QString userStatus(const QString& otherUserId);      // updates of that users row
QString directChatStatus(const QString& otherUserId);
QString profileStatus(const QString& userId);
} // namespace channels

} // namespace nelvik::app::schema
