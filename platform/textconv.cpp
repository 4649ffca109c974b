/*
 * Converts text between UTF-8 and UTF-16 one code point at a time. DecodeUtf8 is the single
 * validator: FromUtf8 and IsUtf8 walk their input through it and advance by the byte count it
 * reports, while ToUtf8 pairs surrogates itself and passes each code point to AppendUtf8.
 * Ill-formed input becomes U+FFFD instead of failing.
 */
#include "platform/textconv.h"

namespace {
constexpr char32_t kReplacement = 0xFFFD;
}

void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
        return;
    }
    // The remaining 20 bits are split into two 10-bit halves: U+1F600 leaves 0xF600, giving 0xD83D
    // and then 0xDE00.
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

char32_t DecodeUtf8(std::string_view text, std::size_t pos, std::size_t* used) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    *used = 1;
    if (lead < 0x80) {
        return lead;
    }
    // Length and the allowed range of the second byte, which is what rules
    // out overlong forms, surrogates and values above U+10FFFF.
    std::size_t length = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t cp = 0;
    // Lead bytes 0xC0, 0xC1 and 0xF5 upward match no branch and yield U+FFFD at once, consuming
    // one byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
        if (lead == 0xE0)
            lo = 0xA0;
        if (lead == 0xED)
            hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
        if (lead == 0xF0)
            lo = 0x90;
        if (lead == 0xF4)
            hi = 0x8F;
    } else {
        return kReplacement;
    }
    // *used grows only as each continuation byte is accepted, so a failure consumes just the valid
    // prefix: for E2 82 41 it stops at 2, and the 41 is decoded next on its own.
    for (std::size_t k = 1; k < length; ++k) {
        if (pos + k >= text.size()) {
            return kReplacement;
        }
        const unsigned char b = byte(pos + k);
        if (b < lo || b > hi) {
            return kReplacement;
        }
        lo = 0x80;
        hi = 0xBF;
        cp = (cp << 6) | (b & 0x3F);
        *used = k + 1;
    }
    return cp;
}

bool IsUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t used = 0;
        // A genuine encoded U+FFFD also decodes to kReplacement, so the consumed bytes are
        // compared with that encoding before the input is rejected.
        if (DecodeUtf8(bytes, i, &used) == kReplacement &&
            bytes.substr(i, used) != "\xEF\xBF\xBD") {
            return false;
        }
        i += used;
    }
    return true;
}

std::u16string_view Utf16Prefix(std::u16string_view text, std::size_t maxUnits) {
    if (text.size() <= maxUnits) {
        return text;
    }
    std::size_t n = maxUnits;
    // With maxUnits 3 and text "ab" followed by a surrogate pair, the high half at index 2 is
    // dropped and "ab" is returned.
    if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) {
        --n;  // its low half is cut off
    }
    return text.substr(0, n);
}

std::string ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        // A high surrogate counts only when a low one follows; any unpaired half becomes U+FFFD.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

std::u16string FromUtf8(std::string_view text) {
    std::u16string out;
    // Each byte yields at most one UTF-16 unit, and a four-byte sequence yields two, so the input
    // size bounds the output.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t used = 0;
        AppendUtf16(out, DecodeUtf8(text, i, &used));
        i += used;
    }
    return out;
}
