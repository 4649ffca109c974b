#pragma once
// The two media libraries as the pipeline uses them, behind small interfaces
// so that the decode and display steps can be watched in tests. The real ones
// call Vidcore and Viewcore.

#include <cstdint>

#include "outside/vidcore/vidcore.h"
#include "outside/viewcore/viewcore.h"

class VideoDecoder {
public:
    virtual ~VideoDecoder() = default;
    virtual std::uint32_t Init() = 0;
    virtual int Decode(std::uint32_t handle, DecodeFrameParams* params) = 0;
    virtual void MemClear(std::uint32_t handle) = 0;
    virtual void Reset(std::uint32_t handle) = 0;
    virtual void Uninit(std::uint32_t handle) = 0;
};

// Display calls made by the display worker.
class DisplaySink {
public:
    virtual ~DisplaySink() = default;
    virtual void SetDivision(std::uint32_t layout, std::uint32_t first) = 0;
    virtual void SetDivisionPip(std::uint32_t mainChannel, std::uint32_t subChannel) = 0;
    virtual void SetMargin(std::uint32_t l, std::uint32_t t, std::uint32_t r, std::uint32_t b) = 0;
    virtual void SetTime(std::uint32_t year, std::uint32_t month, std::uint32_t day,
                         std::uint32_t hour, std::uint32_t minute, std::uint32_t second) = 0;
    // Marks over the picture; a sink that draws none may ignore them.
    // text: null or empty clears the notice.
    virtual void SetNotice(const char16_t* /*text*/) {}
    virtual void SetClockLag(std::uint32_t /*seconds*/) {}
    // True when Show takes a picture the decoder lent for the buffer it is
    // given (platform/lent_pictures.h) as that buffer's content; a sink that
    // reads the pixels itself needs them written.
    virtual bool TakesLentPictures() const { return false; }
    // True while the picture given last waits for the window to take it for
    // painting; one given meanwhile replaces it unseen.
    virtual bool LastPictureUnpainted() const { return false; }
    // timeStampMs: the picture's presentation time stamp (not drawn).
    virtual void Show(std::uint32_t width, std::uint32_t height, const std::uint8_t* bgr,
                      std::uint32_t timeStampMs) = 0;
};

VideoDecoder& VidcoreDecoder();
DisplaySink& ViewcoreSink();
