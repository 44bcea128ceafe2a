/*
 * Plays an animated sticker by decoding its shared bytes one frame at a time through a
 * QImageReader over a QBuffer, keeping only the current scaled frame. The constructor shows frame
 * 0; advance() reads on while the clock is past the due time, and resume() only moves that time.
 */
#include "widgets/message_bubble/sticker_animation.h"

#include "toolkit/image_loader.h"

namespace nelvik::app {

StickerAnimation::StickerAnimation(std::shared_ptr<const LoadedImage> source, QSize box, std::int64_t nowMs)
    : _source(std::move(source)), _box(box)
{
    _buffer.setData(_source->data);
    _buffer.open(QIODevice::ReadOnly);
    openReader();
    readNext();
    _dueMs = nowMs + _delayMs;
}

StickerAnimation::~StickerAnimation() = default;

void StickerAnimation::openReader()
{
    _buffer.seek(0);
    _reader = std::make_unique<QImageReader>(&_buffer, _source->format);
    _index = -1;
}

bool StickerAnimation::readNext()
{
    QImage next = _reader->read();
    // The reader is reopened only after at least one frame was read, so bytes with no readable
    // frame give false instead of looping.
    if (next.isNull() && _index >= 0) {
        // The end of the sequence: from the first frame again.
        openReader();
        next = _reader->read();
    }
    if (next.isNull())
        return false;
    ++_index;
    const int delay = _reader->nextImageDelay();
    // A 10 ms delay becomes 100 ms; 20 ms stays 20 ms.
    _delayMs = delay < kMinDelayMs ? kDefaultDelayMs : delay;
    if (!_box.isEmpty() && next.size() != next.size().scaled(_box, Qt::KeepAspectRatio))
        next = next.scaled(_box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    _frame = next.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return true;
}

bool StickerAnimation::advance(std::int64_t nowMs)
{
    if (nowMs < _dueMs || _frame.isNull())
        return false;
    bool changed = false;
    // With 100 ms frames due at 1000 and now 2500, eight frames are read and due reaches 1800, so
    // the step below sets it to 2600.
    for (int step = 0; step < kMaxCatchUp && nowMs >= _dueMs; ++step) {
        if (!readNext())
            break;
        changed = true;
        _dueMs += _delayMs;
    }
    // Far behind (the loop was busy): go on from now rather than race through the frames.
    if (nowMs >= _dueMs)
        _dueMs = nowMs + _delayMs;
    return changed;
}

void StickerAnimation::resume(std::int64_t nowMs)
{
    _dueMs = nowMs + _delayMs;
}

} // namespace nelvik::app
