#pragma once
// The frames of one animated sticker, read one after the other from its encoded bytes with
// Qt's animated image reader and shown each for its own delay; the sequence starts over at
// its end. Only the frame shown now is kept, already scaled for the box it is painted in, so
// a playing sticker costs one small image and a reader.

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QSize>

#include <cstdint>
#include <memory>

namespace nelvik::app {

struct LoadedImage;

class StickerAnimation {
public:
    // Plays `source` from its first frame at `nowMs`, fitted into `box` device pixels.
    StickerAnimation(std::shared_ptr<const LoadedImage> source, QSize box, std::int64_t nowMs);
    ~StickerAnimation();
    StickerAnimation(const StickerAnimation&) = delete;
    StickerAnimation& operator=(const StickerAnimation&) = delete;

    // Moves on to the frame due at `nowMs`; true when it differs from the one shown before.
    bool advance(std::int64_t nowMs);
    // Shows the frames again from `nowMs` on, where the sequence stood (after a pause).
    void resume(std::int64_t nowMs);
    // The frame to paint now (null when not even the first one could be read).
    const QImage& frame() const { return _frame; }
    QSize box() const { return _box; }
    int frameIndex() const { return _index; }

    // Delays below this are shown as the usual 100 ms, as browsers do.
    static constexpr int kMinDelayMs = 20;
    static constexpr int kDefaultDelayMs = 100;
    // Frames skipped in one step at most when the clock has run far ahead.
    static constexpr int kMaxCatchUp = 8;

private:
    bool readNext();
    void openReader();

    std::shared_ptr<const LoadedImage> _source;
    QSize _box;
    QBuffer _buffer;
    std::unique_ptr<QImageReader> _reader;
    QImage _frame;
    int _index = -1;
    int _delayMs = kDefaultDelayMs;
    std::int64_t _dueMs = 0;
};

} // namespace nelvik::app
