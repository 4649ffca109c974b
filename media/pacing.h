#pragma once
// The display worker's pacing: it compares the time spent showing a picture
// with the stream's frame interval. A live picture is shown as soon as it is
// decoded; holding it back would only add delay, which a live view never
// wins back. Behind by an interval, the worker skips drawing the next
// picture. A backlog of 10 frames or more, or half a second of pictures in a
// row each shown while a newer one already waited, sends it back to live:
// every picture waiting is taken without drawing but the newest. While the
// pictures follow the sound, pictures waiting behind one in step with it wait
// for their sound, not for the display: they do not count as behind.

#include <cstdint>

struct PacingState {
    std::int32_t lagMs = 0;            // accumulated display-time error, never below 0
    std::uint32_t skipCount = 0;       // coming pictures to take without drawing
    std::uint32_t behindPictures = 0;  // pictures in a row shown with a newer one waiting
};

struct PacingInput {
    std::uint32_t elapsedMs;        // time spent on this picture (0 when not drawn)
    std::uint32_t frameIntervalMs;  // of the picture
    std::uint32_t frameRate;        // frames per second of the stream
    std::uint32_t queuedFrames;     // records waiting in the video ring
    std::uint32_t queuedPictures;   // decoded pictures waiting
    bool inStepWithSound = false;   // the picture was shown in step with the sound
};

// One pacing step after a picture. A frame rate below 3 counts as 3.
void Pace(PacingState* state, const PacingInput& in);

// Whether the next picture waits for the window to paint the one before it,
// and for how long before asking again (0: show it now). Handed over while the
// window has not yet painted the last picture, a picture would replace it
// unseen; so it waits, a millisecond at a time, for at most one frame interval
// (a window that takes longer is behind, and the newest picture is what it
// should paint next).
std::uint32_t PaintWaitMs(bool lastUnpainted, std::uint32_t waitedMs,
                          std::uint32_t frameIntervalMs);
