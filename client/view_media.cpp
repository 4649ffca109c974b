// The view's media pipeline: video and microphone intake on the window thread,
// and the steps of the four workers.

#include <cstring>
#include <new>

#include "client/velnor_client_view.h"
#include "outside/pixmart/pixmart.h"
#include "outside/sonicore/sonicore.h"
#include "platform/lent_pictures.h"
#include "protocol/client_messages.h"

using namespace packets;

namespace {

// The Annex B start code that DecodeOneRecord expects directly after a record's status header.
constexpr std::uint8_t kStartCode[4] = {0, 0, 0, 1};
constexpr std::uint32_t kMicRecordBytes = 800;

// The decoder library may fail in ways of its own (running out of memory
// among them); whatever it does, a frame that did not decode is a failed frame.
int DecodeGuarded(VideoDecoder& decoder, std::uint32_t handle, DecodeFrameParams* params) {
    try {
        return decoder.Decode(handle, params);
    } catch (...) {
        // 0 is also the decoder's own failure result, which DecodeOneRecord treats the same way.
        return 0;
    }
}

}  // namespace

void VelnorClientView::CreateMedia() {
    m_decodeParams.size = sizeof(DecodeFrameParams);
    m_decoderHandle = m_decoder->Init();
    m_audioDecoderHandle = CODECAPI_AudioDecodeInit(4);
    m_audioEncoderHandle = CODECAPI_AudEncInit(4, 8000, 1);
    SkinRect video;
    BLDAPI_GetResourceRect(kSkinVideoRect, &video);
    const DisplayRect rect{video.left, video.top, video.right, video.bottom};
    // The display covers the skin's video rectangle in the view window, with the time and titles
    // drawn over the picture.
    m_displayWindow = DPMGAPI_CreateDisplay(hwnd(), &rect, kDisplayOptionNone);
    DPMGAPI_SetDrawOSD(kOsdTime | kOsdTitles);
}

void VelnorClientView::DestroyMedia() {
    // The workers stop first, because the decode and display steps use the decoder and display
    // freed below.
    StopWorkers();
    DPMGAPI_DestroyDisplay();
    m_decoder->Uninit(m_decoderHandle);
    m_decoderHandle = 0;
    CODECAPI_AudioDecodeDeInit(m_audioDecoderHandle, 4);
    CODECAPI_AudEncDeInit(m_audioEncoderHandle, 4);
    m_audioDecoderHandle = -1;
    m_audioEncoderHandle = -1;
}

void VelnorClientView::SetMediaDevices(VideoDecoder* decoder, DisplaySink* sink) {
    // The old decoder's handle is released through the old decoder before the pointer changes, and
    // the new decoder then makes its own handle.
    m_decoder->Uninit(m_decoderHandle);
    m_decoder = decoder;
    m_displaySink = sink;
    m_decoderHandle = m_decoder->Init();
}

void VelnorClientView::RestartDecoder() {
    // A full restart: the handle is cleared, reset, released and made anew, and pacing and the
    // paint wait start over.
    m_decoder->MemClear(m_decoderHandle);
    m_decoder->Reset(m_decoderHandle);
    m_decoder->Uninit(m_decoderHandle);
    m_decoderHandle = m_decoder->Init();
    m_pacing = {};
    m_paintWaitSinceMs.reset();
    // Through SetDisplayEnabled this also updates the notice on the picture.
    SetDisplayEnabled(true);
}

void VelnorClientView::StartWorkers() {
    m_decompressWorker.Start();
    m_displayWorker.Start();
    m_audioOutWorker.Start();
    m_audioInWorker.Start();
}

void VelnorClientView::StopWorkers() {
    m_decompressWorker.Stop();
    m_displayWorker.Stop();
    m_audioOutWorker.Stop();
    m_audioInWorker.Stop();
}

// --- intake ------------------------------------------------------------------

void VelnorClientView::QueueVideoFrame(const std::uint8_t* frame, std::uint32_t length) {
    if (frame == nullptr || length == 0) {
        return;
    }
    // Counted before the sync check, so dropped frames are counted too.
    m_stats.bytesReceived += length;
    if (m_showStats) {
        CountFrame();
    }
    // The header of the PT_VIDEO packet that came before this block, as stored by OnVideoHeader.
    const VideoHeader& info = m_videoInfo;
    const bool key = info.keyFrame == 1;
    if (key) {
        m_streamSynced = true;
    }
    if (!m_streamSynced) {
        return;  // nothing is queued before the first key frame
    }
    StreamRecordHeader record;
    record.setKeyFrame(key ? 1 : 0);
    record.setTimeStamp(info.timestampMs);
    // The rate in force now travels with the frame, so a later header does not change a queued
    // frame's pacing.
    record.setFrameInterval(m_frameIntervalMs);
    m_lastTimeStamp = info.timestampMs;
    if (m_streams->video.Push(record, frame, length)) {
        m_decompressWorker.SignalWork();
        return;
    }
    // Overflow: start again at the next key frame.
    m_streams->audioOut.Clear();
    m_streams->video.Clear();
    m_streams->audioIn.Clear();
    // Clearing the flag drops every frame until the next key frame. The sound rings are emptied
    // along with the video.
    m_streamSynced = false;
}

void VelnorClientView::QueueMicData(std::uint32_t count, const std::uint8_t* sound) {
    if (sound == nullptr) {
        return;
    }
    // Capture buffers are 800 bytes, so a message is one record; a shorter
    // tail is never read past the data given.
    for (std::uint32_t offset = 0; offset + kMicRecordBytes <= count; offset += kMicRecordBytes) {
        // A failed push drops the ring and the rest of this message. Example: a count of 2000
        // gives records at 0 and 800, and the 400-byte tail is not read.
        if (!m_streams->audioIn.Push(StreamRecordHeader{}, sound + offset, kMicRecordBytes)) {
            m_streams->audioIn.Clear();
            return;
        }
        m_audioInWorker.SignalWork();
    }
}

void VelnorClientView::FlushStreams() {
    m_streamSynced = false;
    m_streams->audioOut.Clear();
    m_streams->video.Clear();
    m_streams->audioIn.Clear();
    // The decoded pictures are discarded too, so nothing from before the flush is shown.
    m_streams->pictures.Reset();
}

void VelnorClientView::EmptyStreams() {
    FlushStreams();
    // Beyond a flush, this also makes DecideDisplay's memory start over.
    m_displayMemory = {};
}

// --- decode --------------------------------------------------------------------

void VelnorClientView::DecodeStep() {
    // One record per step; the worker is woken again only while records and free slots both
    // remain.
    DecodeOneRecord();
    // A full queue waits for the display, which wakes this worker when it
    // frees a slot.
    if (m_streams->video.RecordCount() > 0 &&
        m_streams->pictures.Count() < DecodedFrameQueue::kSlots) {
        m_decompressWorker.SignalWork();
    }
}

void VelnorClientView::DecodeOneRecord() {
    StreamBuffers& sb = *m_streams;
    DecodedFrameQueue& queue = sb.pictures;
    // Decoded without the queue's lock: the display takes the pictures before
    // this one meanwhile, and a flush on the window thread does not wait for
    // a decode.
    DecodedFrameSlot* slot = queue.BeginWrite();
    // BeginWrite reserves a slot. Every return below gives it back with FinishWrite(false) unless
    // a picture was written.
    if (slot == nullptr) {
        return;  // the frame waits in the ring until the display frees a slot
    }
    StreamRecordHeader record;
    // The record is taken even when it fails below, so a bad frame is dropped, not retried.
    if (!sb.video.Pop(&record, sb.videoPayload.get(), StreamBuffers::kVideoPayloadBytes)) {
        queue.FinishWrite(false);
        return;
    }
    const std::uint8_t* payload = sb.videoPayload.get();
    const std::uint32_t length = record.length();
    // The record must hold at least the status header plus the 4-byte start code, and the start
    // code must follow the header directly.
    if (length < FrameStatusHeader::kSize + 4 ||
        std::memcmp(payload + FrameStatusHeader::kSize, kStartCode, 4) != 0) {
        queue.FinishWrite(false);
        WriteStatusF("INVALID H264 DATA");
        return;
    }
    m_decodeParams.input = payload + FrameStatusHeader::kSize;
    // The decoder gets only the bytes after the status header; the header itself is copied into
    // the slot after a successful decode.
    m_decodeParams.inputLength = length - static_cast<std::uint32_t>(FrameStatusHeader::kSize);
    m_decodeParams.output = slot->pixels.get();
    m_decodeParams.outputCapacity = kMaxPictureBytes;
    // A display that converts the decoder's own picture spares a conversion.
    m_decodeParams.reserved[0] = m_displaySink->TakesLentPictures() ? kDecodeOptionLend : 0;
    if (record.keyFrame() != 0) {
        // Each key frame starts the decoder from cleared memory.
        m_decoder->MemClear(m_decoderHandle);
    }
    // Three bytes per pixel must fit the slot: 640 by 480 needs 921,600 bytes, which must not
    // exceed kMaxPictureBytes.
    if (DecodeGuarded(*m_decoder, m_decoderHandle, &m_decodeParams) == 0 ||
        static_cast<std::uint64_t>(m_decodeParams.width) * m_decodeParams.height * 3 >
            kMaxPictureBytes) {
        queue.FinishWrite(false);
        WriteStatus(u"PLEASE RECONNECT");
        return;
    }
    std::memcpy(slot->status.bytes.data(), payload, FrameStatusHeader::kSize);
    slot->timeStamp = record.timeStamp();
    slot->frameInterval = record.frameInterval();
    slot->keyFrame = record.keyFrame();
    slot->width = static_cast<std::int32_t>(m_decodeParams.width);
    // Stored negated; ShowOnePicture takes the absolute value back.
    slot->height = -static_cast<std::int32_t>(m_decodeParams.height);
    // The display is woken only when FinishWrite reports true.
    if (queue.FinishWrite(true)) {
        m_displayWorker.SignalWork();
    }
}

// --- display -------------------------------------------------------------------

void VelnorClientView::PostDisplayState(DisplayStateChange change, bool value) {
    // lParam: the connection serial shifted left, the value in bit 0.
    const auto packed = static_cast<LPARAM>(
        (static_cast<std::uint64_t>(m_connectionSerial.load()) << 1) | (value ? 1u : 0u));
    // Example: serial 5 and true pack to 11. OnDisplayState shifts 11 right to get 5 back and
    // compares it with the current serial.
    PostMessage(hwnd(), kMsgDisplayState, change, packed);
}

void VelnorClientView::OnDisplayState(WPARAM change, LPARAM packed) {
    if (static_cast<std::uint32_t>(static_cast<std::uint64_t>(packed) >> 1) !=
        m_connectionSerial.load()) {
        return;  // posted for a connection that has ended since
    }
    const bool value = (packed & 1) != 0;
    const std::uint32_t rights = m_session.Rights();
    switch (change) {
        case kSearchButtonState:
            SetButtonEnabled(kBtnSearch, value);
            break;
        case kPtzToggleState:
            SetButtonChecked(kBtnPtzMode, value);
            break;
        case kKeyLockOn:
            // The key lock hides owned windows and disables groups 1 and 2. Unlocking re-enables
            // group 2 and the named buttons only as far as the rights allow.
            HideOwnedWindows();
            SetGroupEnabled(1, false);
            SetGroupEnabled(2, false);
            break;
        case kKeyLockOff:
            if (rights & kRightRemote) {
                SetGroupEnabled(2, true);
                SetButtonEnabled(kBtnKeyPanel, true);
                SetButtonEnabled(kBtnSetup, true);
            }
            if (rights & kRightSearch) {
                SetButtonEnabled(kBtnSearch, true);
            }
            break;
        case kRefreshKeyPanel:
            RefreshKeyPanel();
            break;
        default:
            break;
    }
}

// Runs on the display worker. Button changes reach the window thread through PostDisplayState, and
// play panel changes through UM_PLAY_PANEL.
void VelnorClientView::ApplyDisplayDecision(const DisplayDecision& d,
                                            const FrameStatusHeader& status) {
    if (d.pip) {
        m_displaySink->SetDivisionPip(d.layoutFirst, d.layoutSecond);
    } else {
        m_displaySink->SetDivision(d.layoutFirst, d.layoutSecond);
    }
    if (d.showSpeed) {
        ShowSpeed(status.pipOrPlayback());
    }
    // m_playMode takes the decision's panel state; OnPlayPanel also writes it.
    m_playMode = d.playPanel;
    if (d.playPanelMessage) {
        PostMessage(hwnd(), UM_PLAY_PANEL, *d.playPanelMessage, 0);
    }
    {
        // Held under m_currentStatusLock, since OnVideoHeader also reads the current status.
        std::lock_guard<std::mutex> lock(m_currentStatusLock);
        m_currentStatus = status;
    }
    if (d.modeChanged) {
        ShowMode(status.screenMode());
    }
    if (d.refreshKeyPanel) {
        PostDisplayState(kRefreshKeyPanel);
    }
    if (d.denyAccess) {
        // Access denial turns drawing off for the pictures that follow.
        m_displayEnabled = false;
        WriteStatus(u"YOU DO NOT HAVE ACCESS");
    }
    if (d.searchButton) {
        PostDisplayState(kSearchButtonState, *d.searchButton);
    }
    if (d.ptzMode) {
        m_ptzMode = *d.ptzMode;
        PostDisplayState(kPtzToggleState, *d.ptzMode);
    }
    if (d.keyLock == KeyLockChange::On) {
        PostDisplayState(kKeyLockOn);
        WriteStatus(u"KEYLOCK ON");
    } else if (d.keyLock == KeyLockChange::Off) {
        PostDisplayState(kKeyLockOff);
        WriteStatus(u"KEYLOCK OFF");
    }
}

void VelnorClientView::DisplayStep() {
    if (const std::uint32_t holdMs = ShowOnePicture(); holdMs > 0) {
        // A picture that must wait wakes the worker again after holdMs; otherwise the step runs
        // again at once while pictures remain.
        m_displayWorker.SignalWorkIn(holdMs);
    } else if (m_streams->pictures.Count() > 0) {
        m_displayWorker.SignalWork();
    }
}

std::uint32_t VelnorClientView::ShowOnePicture() {
    StreamBuffers& sb = *m_streams;
    DecodedFrameQueue& queue = sb.pictures;
    sound::PictureStep withSound;
    std::uint32_t oldestInterval = 0;
    {
        auto lock = queue.Lock();
        // Only a peek under the lock: the oldest picture stays queued until the waits below allow
        // it to be taken.
        const DecodedFrameSlot* oldest = queue.PeekOldestLocked();
        if (oldest == nullptr) {
            return 0;
        }
        oldestInterval = oldest->frameInterval;
        withSound = sound::StepWithSound(oldest->timeStamp, m_soundPlayer.SoundClock(),
                                         oldest->frameInterval);
    }
    // A picture ahead of its sound waits, but no wait applies while pictures are being skipped.
    if (withSound.holdMs > 0 && m_pacing.skipCount == 0) {
        return withSound.holdMs;  // its sound is not heard yet
    }
    if (m_pacing.skipCount == 0 && m_displayEnabled) {
        const bool unpainted = m_displaySink->LastPictureUnpainted();
        const std::uint64_t now = NowMs();
        // The paint wait is timed from the first step that found the last picture unpainted; the
        // mark clears once no wait is due.
        if (unpainted && !m_paintWaitSinceMs) {
            m_paintWaitSinceMs = now;
        }
        const auto waited = static_cast<std::uint32_t>(unpainted ? now - *m_paintWaitSinceMs : 0);
        if (const std::uint32_t waitMs = PaintWaitMs(unpainted, waited, oldestInterval);
            waitMs > 0) {
            return waitMs;  // the last picture is not on screen yet
        }
        m_paintWaitSinceMs.reset();
    }
    // The picture is read in its slot: the decoder fills the other slots
    // meanwhile and this one after it is released.
    DecodedFrameSlot* slot = queue.TakeOldest();
    if (slot == nullptr) {
        return 0;
    }
    const FrameStatusHeader& status = slot->status;
    const std::uint32_t timeStamp = slot->timeStamp;
    const auto width = static_cast<std::uint32_t>(slot->width);
    const auto height = static_cast<std::uint32_t>(slot->height < 0 ? -slot->height : slot->height);

    DisplayInput in;
    in.rights = m_session.Rights();
    in.channelCount = m_session.ChannelCount();
    in.playPanel = m_playMode;
    // Each picture's status header drives the layout and controls, even when the picture is
    // skipped or not drawn.
    ApplyDisplayDecision(DecideDisplay(status, in, &m_displayMemory), status);

    CalendarTime clock;
    clock.year = status.year();
    clock.month = status.month();
    clock.day = status.day();
    clock.hour = status.hour();
    clock.minute = status.minute();
    clock.second = status.second();
    const TimeManager::Shown shown = m_session.ToShown(clock);
    // The session's converted time is used when it is valid; otherwise the recorder's time is used
    // as received.
    const CalendarTime& t = shown.time.valid ? shown.time : clock;
    m_displaySink->SetTime(static_cast<std::uint32_t>(t.year), static_cast<std::uint32_t>(t.month),
                           static_cast<std::uint32_t>(t.day), static_cast<std::uint32_t>(t.hour),
                           static_cast<std::uint32_t>(t.minute),
                           static_cast<std::uint32_t>(t.second));

    const std::uint64_t start = NowMs();
    bool drawn = false;
    if (m_pacing.skipCount > 0) {
        // A skipped picture is taken and released without being drawn.
        m_pacing.skipCount -= 1;
    } else if (m_displayEnabled) {
        const bool ntsc = m_session.VideoSystem() == 0;
        // The margins depend on the video system and the picture's size.
        const DisplayMargins m = MarginsFor(ntsc, width, height);
        m_displaySink->SetMargin(m.left, m.top, m.right, m.bottom);
        // The filter works on the BGR bytes: a lent picture is written out first.
        const bool filter = ntsc && width == 640;
        // If WriteOut fails the picture is not drawn, but it is still released below.
        if (!filter || lent_pictures::WriteOut(slot->pixels.get(), kMaxPictureBytes)) {
            if (filter) {
                // Deinterlaced in place, only for NTSC pictures 640 pixels wide.
                m_deinterlacer.DeinterlaceRows(slot->pixels.get(), 640, static_cast<int>(height));
            }
            SetSoundVideoTimeStamp(timeStamp);
            m_displaySink->Show(width, height, slot->pixels.get(), timeStamp);
            AfterPictureDrawn(timeStamp, status.screenMode());
            drawn = true;
        }
    }
    const std::uint32_t frameInterval = slot->frameInterval;
    queue.ReleaseTaken();
    // A slot is now free, so the decoder may continue.
    m_decompressWorker.SignalWork();

    // While pictures remain to be skipped, pacing is not recalculated.
    if (m_pacing.skipCount > 0) {
        return 0;
    }
    PacingInput pace;
    // The draw time counts only when the picture was drawn; otherwise it is 0.
    pace.elapsedMs = drawn ? static_cast<std::uint32_t>(NowMs() - start) : 0;
    pace.frameIntervalMs = frameInterval;
    pace.frameRate = m_framesPerSecond;
    pace.queuedFrames = sb.video.RecordCount();
    pace.queuedPictures = queue.Count();
    pace.inStepWithSound = withSound.inStep;
    Pace(&m_pacing, pace);
    // Returning 0 leaves DisplayStep to decide from the queue whether to run again.
    return 0;
}

// --- sound -----------------------------------------------------------------------

void VelnorClientView::AudioOutStep() {
    // No producer writes this ring and no wave-output device is opened here:
    // received sound is played by the sound player. Drain what is there.
    StreamRecordHeader record;
    while (m_streams->audioOut.Pop(&record, m_streams->audioOutPayload.get(),
                                   StreamBuffers::kAudioOutPayloadBytes)) {
    }
}

void VelnorClientView::SendMicRecord() {
    StreamRecordHeader record;
    std::uint8_t* sound = m_streams->audioInSend.get();
    if (!m_streams->audioIn.Pop(&record, sound, StreamBuffers::kAudioInSendBytes)) {
        return;
    }
    // The worker is woken again for each further record, so one step sends one record.
    if (m_streams->audioIn.RecordCount() > 0) {
        m_audioInWorker.SignalWork();  // the next record is sent next
    }
    // Records are popped even when they are not sent, so the ring drains while logged out or while
    // audio is not active.
    if (!LoggedIn() || m_audioState != AudioState::Active) {
        return;
    }
    if (Send(EncodeAudioHeader(record.length()))) {
        // The sound follows only when its header packet was sent.
        m_session.SendStream(PT_AUDIO, sound, record.length());
    }
}

// --- after a picture is drawn (Display worker) ------------------------------------

void VelnorClientView::AfterPictureDrawn(std::uint32_t timeStamp, std::uint8_t screenMode) {
    const std::uint64_t now = NowMs();
    // The session's Tick compares against this time for the frozen mark.
    m_lastPictureMs = now;
    // Playback and search pictures carry the recording's stamps, not the present's.
    const auto mode = static_cast<ScreenMode>(screenMode);
    const bool live = mode != ScreenMode::Play && mode != ScreenMode::Search;
    const recovery::LiveLagStep step =
        recovery::MeasureLiveLag(&m_liveLag, static_cast<std::uint32_t>(now), timeStamp, live);
    if (step.becameBehind) {
        AppendStatusLine(
            recovery::WithNumber(Lookup(u"VIDEO IS %d S BEHIND LIVE"), step.markSeconds));
    } else if (step.backToLive && mode == ScreenMode::Live) {
        ShowMode(screenMode);  // the mode line is true again
    }
    if (step.markChanged) {
        // The display's lag mark is updated only when MeasureLiveLag reports that it changed.
        m_displaySink->SetClockLag(step.markSeconds);
    }
}
