/*
 * Builds outgoing protocol packets and parses incoming payloads at fixed byte offsets, all
 * little-endian through byte_order.h. Each encoder starts from Make, which sets the type and
 * payload length, then writes its fields into the packet's bytes; bytes it does not write keep
 * whatever a new Packet holds. Each parser first checks for a non-null pointer and a minimum
 * length, and on failure returns false without touching *out; it then reads only the fields it
 * needs. Dates share one eight-byte layout, written and read by WritePackedDateTime and
 * ReadPackedDateTime.
 */
#include "protocol/packets.h"

#include <algorithm>
#include <cstring>

#include "protocol/byte_order.h"

namespace packets {
namespace {

Packet Make(std::uint16_t type, std::uint32_t length) {
    Packet p;
    p.type = type;
    p.length = length;
    return p;
}

// The value fills the first four payload bytes: 7 is written 07 00 00 00.
Packet MakeU32(std::uint16_t type, std::uint32_t value) {
    Packet p = Make(type, 4);
    WriteU32LE(p.bytes.data(), value);
    return p;
}

// Copies a NUL-terminated text into a field, always leaving room for the NUL.
void PutText(std::uint8_t* field, std::size_t fieldSize, const char* text) {
    // A null text leaves the field as it was.
    if (text == nullptr) {
        return;
    }
    // At most fieldSize - 1 bytes are copied and no terminator is written, so the field's last
    // byte is left untouched; a 200-character user name is cut to 127 bytes.
    const std::size_t n = strnlen(text, fieldSize - 1);
    std::memcpy(field, text, n);
}

}  // namespace

void WritePackedDateTime(std::uint8_t* out, const PackedDateTime& t) {
    // Day and month come first, then the year low byte first (0x1234 is written 34 12), a zero
    // byte, then second, minute and hour in that order.
    out[0] = t.day;
    out[1] = t.month;
    WriteU16LE(out + 2, t.year);
    out[4] = 0;
    out[5] = t.second;
    out[6] = t.minute;
    out[7] = t.hour;
}

PackedDateTime ReadPackedDateTime(const std::uint8_t* in) {
    PackedDateTime t;
    t.day = in[0];
    t.month = in[1];
    t.year = ReadU16LE(in + 2);
    // Byte 4 is skipped when reading.
    t.second = in[5];
    t.minute = in[6];
    t.hour = in[7];
    return t;
}

Packet EncodeLogin(const char* userAnsi, const char* passwordAnsi) {
    // The user field takes bytes 0 to 127, the password field 128 to 259, and a 4 goes at offset
    // 260.
    Packet p = Make(PT_LOGIN, 272);
    PutText(p.bytes.data(), 128, userAnsi);
    PutText(p.bytes.data() + 128, 132, passwordAnsi);
    WriteU32LE(p.bytes.data() + 260, 4);
    return p;
}

Packet EncodePlayAt(const PackedDateTime& start) {
    Packet p = Make(PT_PLAY_AT, 16);
    PackedDateTime t = start;
    // Years below 2000 are moved up by 2000, so a year of 24 is sent as 2024.
    if (t.year < 2000) {
        t.year = static_cast<std::uint16_t>(t.year + 2000);
    }
    WritePackedDateTime(p.bytes.data() + 4, t);
    p.bytes[12] = 2;
    p.bytes[13] = 2;
    return p;
}

Packet EncodeRecordRange() {
    return Make(PT_RECORD_RANGE, 0);
}

Packet EncodePtz(std::int32_t channelIndex, std::int32_t code) {
    Packet p = Make(PT_PTZ, 16);
    // Signed values go out in two's complement: -1 is written FF FF FF FF.
    WriteU32LE(p.bytes.data() + 0, static_cast<std::uint32_t>(channelIndex));
    WriteU32LE(p.bytes.data() + 4, static_cast<std::uint32_t>(code));
    WriteU32LE(p.bytes.data() + 8, 1);
    WriteU32LE(p.bytes.data() + 12, 5);
    return p;
}

Packet EncodeEventSearchMonth(std::uint16_t year, std::uint8_t month) {
    Packet p = Make(PT_EVENT_SEARCH, 16);
    PackedDateTime t;
    t.month = month;
    t.year = year;
    // Only month and year are set; the date goes at offset 8 of the 16-byte payload.
    WritePackedDateTime(p.bytes.data() + 8, t);
    return p;
}

Packet EncodeRecordListRequest() {
    Packet p = Make(PT_EVENT_SEARCH, 16);
    // This shares PT_EVENT_SEARCH with the month search; the two requests differ by this 1 at
    // offset 4 and the date at offset 8.
    WriteU32LE(p.bytes.data() + 4, 1);
    return p;
}

Packet EncodeRemoteKey(std::uint8_t group, std::uint8_t code) {
    Packet p = Make(PT_REMOTE_KEY, 84);
    // The 84-byte payload starts with the value 2, followed by the group and code bytes at offsets
    // 4 and 5.
    WriteU32LE(p.bytes.data(), 2);
    p.bytes[4] = group;
    p.bytes[5] = code;
    return p;
}

Packet EncodeSession(std::uint32_t sessionId) {
    Packet p = Make(PT_SESSION, 32);
    WriteU32LE(p.bytes.data(), sessionId);
    return p;
}

Packet EncodeTimeZoneAck() {
    Packet p = Make(PT_TIME_ZONE_ACK, 8);
    WriteU32LE(p.bytes.data(), 1);
    return p;
}

Packet EncodeLogout() {
    return Make(PT_LOGOUT, 4);
}
Packet EncodeStreamSettingsRequest() {
    return Make(PT_STREAM_SETTINGS, 0);
}

Packet EncodeStreamSettingsSet(const StreamSettings& s) {
    Packet p = Make(PT_STREAM_SETTINGS_SET, kStreamSettingsSize);
    std::uint8_t* b = p.bytes.data();
    // Each setting is sent as a 32-bit word, at offsets 0, 4, 8, 12 and 20.
    WriteU32LE(b + 0, static_cast<std::uint32_t>(s.quality));
    WriteU32LE(b + 4, static_cast<std::uint32_t>(s.presetSecond));
    WriteU32LE(b + 8, static_cast<std::uint32_t>(s.frameRate));
    WriteU32LE(b + 12, static_cast<std::uint32_t>(s.presetFourth));
    WriteU32LE(b + 20, static_cast<std::uint32_t>(s.preset));
    return p;
}

Packet EncodeTalkRequest() {
    return Make(PT_TALK_REQUEST, 0);
}
Packet EncodeTalkReply(std::uint32_t sessionId) {
    return MakeU32(PT_TALK_REPLY, sessionId);
}
Packet EncodeTalkStop(std::uint32_t sessionId) {
    return MakeU32(PT_TALK_STOP, sessionId);
}

Packet EncodeAudioHeader(std::uint32_t dataLength) {
    Packet p = Make(PT_AUDIO, kAudioHeaderSize);
    WriteU32LE(p.bytes.data(), 1);
    // The header holds 1 at offset 0 and the data length at offset 4.
    WriteU32LE(p.bytes.data() + 4, dataLength);
    return p;
}

Packet EncodeTalkState(std::uint32_t state) {
    return MakeU32(PT_TALK_STATE, state);
}
Packet EncodeTalkEnd() {
    return Make(PT_TALK_END, 0);
}
Packet EncodeTimeZoneRequest() {
    return Make(PT_TIME_ZONE, 0);
}

Packet EncodeAudioSettings(const AudioSettings& s) {
    Packet p = Make(PT_AUDIO_SETTINGS, kAudioSettingsSize);
    std::uint8_t* b = p.bytes.data();
    WriteU32LE(b + 0, 1);
    WriteU32LE(b + 4, static_cast<std::uint32_t>(s.direction));
    WriteU32LE(b + 8, static_cast<std::uint32_t>(s.micEnabled));
    WriteU32LE(b + 12, static_cast<std::uint32_t>(s.soundEnabled));
    WriteU32LE(b + 16, static_cast<std::uint32_t>(s.talkChannel));
    return p;
}

bool ParseLoginReply(const std::uint8_t* p, std::size_t len, LoginReply* out) {
    if (p == nullptr || len < kLoginReplySize) {
        return false;
    }
    // Bytes 8 to 23 are not read.
    out->result = static_cast<LoginResult>(ReadU32LE(p));
    out->kind = p[4];
    out->videoSystem = p[5];
    out->features = p[6];
    out->channels = p[7];
    out->sessionId = ReadU32LE(p + 24);
    out->rights = ReadU32LE(p + 28);
    return true;
}

// Only the first four bytes are read; a longer payload is accepted and the rest is ignored.
bool ParseU32(const std::uint8_t* p, std::size_t len, std::uint32_t* out) {
    if (p == nullptr || len < 4) {
        return false;
    }
    *out = ReadU32LE(p);
    return true;
}

bool ParseRecordRange(const std::uint8_t* p, std::size_t len, RecordRange* out) {
    if (p == nullptr || len < kRecordRangeSize) {
        return false;
    }
    // Begin and end are eight-byte dates at offsets 8 and 16.
    out->begin = ReadPackedDateTime(p + 8);
    out->end = ReadPackedDateTime(p + 16);
    return true;
}

bool ParseEventSearchHeader(const std::uint8_t* p, std::size_t len, EventSearchHeader* out) {
    // Three 32-bit words are read in order: count, kind and total.
    if (p == nullptr || len < 12) {
        return false;
    }
    out->count = ReadU32LE(p);
    out->kind = ReadU32LE(p + 4);
    out->total = ReadU32LE(p + 8);
    return true;
}

bool ParseVideoHeader(const std::uint8_t* p, std::size_t len, VideoHeader* out) {
    if (p == nullptr || len < kVideoHeaderSize) {
        return false;
    }
    out->keyFrame = ReadU32LE(p + 4);
    out->timestampMs = ReadU32LE(p + 16);
    // The frame rate is the single byte at offset 29.
    out->framesPerSecond = p[29];
    return true;
}

bool ParseAudioHeader(const std::uint8_t* p, std::size_t len, AudioHeader* out) {
    if (p == nullptr || len < kAudioHeaderSize) {
        return false;
    }
    out->timestampMs = ReadU32LE(p + 8);
    return true;
}

bool ParseStreamSettings(const std::uint8_t* p, std::size_t len, StreamSettings* out) {
    // Reads quality, frame rate and preset from offsets 0, 8 and 20, the same offsets
    // EncodeStreamSettingsSet writes them to.
    if (p == nullptr || len < 24) {
        return false;
    }
    out->quality = static_cast<std::int32_t>(ReadU32LE(p));
    out->frameRate = static_cast<std::int32_t>(ReadU32LE(p + 8));
    out->preset = static_cast<std::int32_t>(ReadU32LE(p + 20));
    return true;
}

bool ParseAudioSettingsReply(const std::uint8_t* p, std::size_t len, AudioSettings* out) {
    if (p == nullptr || len < 20) {
        return false;
    }
    // The reply is accepted only with 1 in its first word and 0 in the low half of its second, so
    // a second word of 0x00010000 passes and 0x00000001 fails.
    if (ReadU32LE(p) != 1 || (ReadU32LE(p + 4) & 0xFFFF) != 0) {
        return false;
    }
    // direction is not carried in the reply and is set to 0.
    out->direction = 0;
    out->micEnabled = static_cast<std::int32_t>(ReadU32LE(p + 8));
    out->soundEnabled = static_cast<std::int32_t>(ReadU32LE(p + 12));
    out->talkChannel = static_cast<std::int32_t>(ReadU32LE(p + 16));
    return true;
}

bool ParseTimeZone(const std::uint8_t* p, std::size_t len, TimeZoneRules* out) {
    if (p == nullptr || len < kTimeZoneSize) {
        return false;
    }
    out->validity = ReadU32LE(p);
    out->startMonth = p[8];
    out->startDay = p[9];
    out->startHour = p[10];
    out->endMonth = p[11];
    out->endDay = p[12];
    out->endHour = p[13];
    out->dstOn = p[14];
    out->dstBiasMinutes = p[15];
    // The offset is a signed 32-bit word: bytes C4 FF FF FF read as -60.
    out->offsetMinutes = static_cast<std::int32_t>(ReadU32LE(p + 16));
    out->startWeek = p[20];
    out->startWeekday = p[21];
    out->endWeek = p[22];
    out->endWeekday = p[23];
    return true;
}

std::size_t CameraTitleRecordCount(std::uint8_t channels, std::size_t dataLength) {
    // Bounded both by the channel count and by the records that fit whole in the data: 4 channels
    // with two and a half records' worth of bytes gives 2.
    return std::min<std::size_t>(channels, dataLength / kCameraTitleRecordSize);
}

}  // namespace packets
