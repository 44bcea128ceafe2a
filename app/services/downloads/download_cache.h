#pragma once
// Where downloaded files are kept: one directory per kind under the documents directory.
// A cached file is named from a hash of its URL and a cleaned display name, so two files
// of the same name from different messages never share a copy, and a name taken from a
// message can never point outside its directory.

#include <QString>
#include <QUrl>

namespace nelvik::app {

class DownloadCache {
public:
    enum class Kind { Files, Images, Pdfs };

    DownloadCache() = delete;

    // "file_cache", "image_cache", "pdf_cache".
    static QString directoryName(Kind kind);
    // The kind's directory under `documentsDir`, made with its parents when absent.
    // Throws nelvik::Error when it cannot be made.
    static QString directory(Kind kind, const QString& documentsDir);
    // The same under the platform's documents directory (through the service registry).
    static QString directory(Kind kind);

    // The name as the user gave it, with only what is unsafe in a file name made "_" (one per
    // character): separators, the characters Windows reserves, controls and invisible format
    // characters. Leading dots, dashes and spaces go, as do trailing dots and spaces; a name
    // longer than kMaxNameBytes in UTF-8 is cut keeping its extension; an empty result is "file".
    static QString cleanName(const QString& name);
    // "<16 hex digits of SHA-256 of the URL>_<cleaned name>".
    static QString fileName(const QUrl& url, const QString& displayName);
    // The name a picture is kept under: its URL's last path segment as display name.
    static QString imageFileName(const QUrl& url);
    // The absolute path of `fileName` inside `directory`; throws nelvik::Error when it
    // would not lie directly inside it.
    static QString pathIn(const QString& directory, const QString& fileName);

    static constexpr int kMaxNameBytes = 200;
};

} // namespace nelvik::app
