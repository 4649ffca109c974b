/*
 * Turns the recorder's command-line words into a RecorderConfig and supplies the help text that
 * describes them. ParseRecorderOptions walks the arguments once. It either splits "--name=value"
 * or takes the next word as the value, then hands each value to the matching lambda in a
 * name-to-handler table. Every handler writes into a local configuration and reports a problem
 * through one shared error string. The small parsers above it check whole numbers, seconds,
 * colon-separated lists and daylight-saving points, so a rejected value never reaches a field. The
 * caller's configuration is replaced only when every argument is accepted.
 */
#include "recorder/recorder_options.h"

#include <arpa/inet.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

namespace recorder {

namespace {

// Decimal, or hexadecimal after "0x"; an optional leading "-" for signed
// ranges. The whole text must be the number and lie in [lo, hi].
bool ParseInteger(const std::string& text, long long lo, long long hi, long long* out) {
    // Works on a view so the sign and the "0x" prefix can be dropped without copying, leaving
    // from_chars only digits. For example, "-0x1F" leaves "1F" in base 16, which gives magnitude
    // 31 and value -31.
    std::string_view s = text;
    bool negative = false;
    if (!s.empty() && s.front() == '-') {
        negative = true;
        s.remove_prefix(1);
    }
    int base = 10;
    // This needs more than two characters, so a bare "0x" stays base 10. There from_chars reads
    // "0" and stops at "x", and the end check below rejects it.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    // Catches both "" and a lone "-".
    if (s.empty()) {
        return false;
    }
    unsigned long long magnitude = 0;
    // Parsing into an unsigned type means from_chars accepts no sign of its own, so "--5" and "+5"
    // both fail here.
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
    // The text must be used up completely, so "12abc" fails. The magnitude must also fit long
    // long, so the negation below cannot overflow.
    if (ec != std::errc() || end != s.data() + s.size() ||
        magnitude > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) {
        return false;
    }
    long long value =
        negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
    // The range check is on the signed value, so "-0" passes as 0 wherever 0 is allowed.
    if (value < lo || value > hi) {
        return false;
    }
    *out = value;
    return true;
}

// Accepts any finite, non-negative number that strtod reads in full, such as "2.5" or "1e3";
// "inf", "nan", "-1" and "3s" are refused. "-0" gives -0.0, which is not below 0, so it is taken
// as zero.
bool ParseSeconds(const std::string& text, double* out) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    // end tells how far strtod got; anything left over means the text was not just a number.
    double v = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(v) || v < 0) {
        return false;
    }
    *out = v;
    return true;
}

// Every separator makes a boundary, so empty pieces are kept: "a::b" gives {"a", "", "b"} and ""
// gives {""}. Callers count fields on this basis.
std::vector<std::string> Split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        std::size_t at = text.find(sep, from);
        // When find fails, at is npos and at - from is a huge count, which substr clamps to the
        // rest of the text.
        parts.push_back(text.substr(from, at - from));
        if (at == std::string::npos) {
            return parts;
        }
        from = at + 1;
    }
}

// MONTH:DAY:HOUR:WEEK:WEEKDAY into the five fields given, in that order;
// nothing is written unless all five are valid.
bool ParseDstPoint(const std::string& text, std::uint8_t* const fields[5]) {
    // Split keeps empty pieces, so "3::1:5:0" still has five parts and fails on the empty day
    // rather than shifting fields.
    const auto parts = Split(text, ':');
    if (parts.size() != 5) {
        return false;
    }
    // week: 0 fixed date, 1..5 n-th (5 last); weekday: 0 Sunday
    static constexpr long long kLo[5] = {1, 0, 0, 0, 0};
    static constexpr long long kHi[5] = {12, 31, 23, 5, 6};
    long long v[5];
    // Every part is checked into v before any field is touched, so a rejected option leaves the
    // previous point whole. For example, "3:0:1:5:0" gives month 3, day 0, hour 1, week 5 (last)
    // and weekday 0 (Sunday).
    for (int i = 0; i < 5; ++i) {
        if (!ParseInteger(parts[i], kLo[i], kHi[i], &v[i])) {
            return false;
        }
    }
    // Each value is at most 31 here, so narrowing to uint8_t keeps it exactly.
    for (int i = 0; i < 5; ++i) {
        *fields[i] = static_cast<std::uint8_t>(v[i]);
    }
    return true;
}

}  // namespace

// The ranges written in this text repeat those checked by the handlers below, so the two have to
// change together.
std::string RecorderUsage() {
    return "Usage: qvelnor-recorder [options]\n"
           "Simulated recorder: answers the client's login conversation over TCP and\n"
           "streams live video of its screen to every client logged in.\n"
           "\n"
           "  --listen ADDR:PORT       IPv4 address and port (default 127.0.0.1:50000;\n"
           "                           port 0 picks a free one)\n"
           "  --user ID:PASSWORD       an account; repeatable (default admin:1234)\n"
           "  --login-result N         answer every login with result N\n"
           "  --kind N                 recorder kind byte of the login reply (0-255)\n"
           "  --video-system ntsc|pal  (default ntsc)\n"
           "  --features N             feature bits of the login reply (0-255)\n"
           "  --channels N             channel count (0-255, default 16)\n"
           "  --session-id N           session id (default 1)\n"
           "  --rights N               rights bits: 4 remote control, 2 search (default 6)\n"
           "  --tz-offset MINUTES      time-zone offset from UTC (default 0)\n"
           "  --recorded-days N        recordings cover the N days up to the start (1-3660,\n"
           "                           default 30)\n"
           "  --dst-on 0|1             daylight saving in force (default 0)\n"
           "  --dst-bias MINUTES       daylight-saving shift, 0-255 (default 60)\n"
           "  --dst-start M:D:H:W:WD   start month, day, hour, week (0 fixed date,\n"
           "                           1-5 n-th, 5 last), weekday (0 Sunday)\n"
           "                           (default 3:0:1:5:0)\n"
           "  --dst-end M:D:H:W:WD     end, same form (default 10:0:2:5:0)\n"
           "  --silent-after SECONDS   after a login, stop sending to that client\n"
           "  --drop-after SECONDS     after a login, close that connection\n"
           "  --log-packets FILE       one line per packet received:\n"
           "                           client=ID route=NAME type=N len=N payload=HEX\n"
           "\n"
           "Settings a client reads and writes:\n"
           "  --stream-settings Q:R:M  stream settings at start: quality 0-3 (NORMAL ..\n"
           "                           SUPER FINE), frame-rate index 0-4, mode 0-3; the\n"
           "                           stream runs at that rate (overrides --fps)\n"
           "                           (default 2:4:0)\n"
           "  --audio-settings M:S:CH  audio settings at start: microphone 0|1, sound 0|1,\n"
           "                           channel 0-3 (default 0:1:0)\n"
           "  --settings-answer S      answer settings reads S seconds late, or never\n"
           "                           with \"never\" (default 0)\n"
           "\n"
           "Live video, streamed to every logged-in client:\n"
           "  --no-video               log clients in without titles or video\n"
           "  --size WxH               picture size, even, up to 720x600 (default 720x480)\n"
           "  --fps N                  frames per second, 1-60 (default 30)\n"
           "  --replay FILE            stream this H.264 Annex-B file in a loop at --fps\n"
           "                           instead of encoding the screen (it must begin\n"
           "                           with a key frame)\n"
           "  --gop N                  frames from key frame to key frame, 1-1000\n"
           "                           (default 30)\n"
           "  --layout N               split screen at start: 1, 4, 9 or 16 (default 16)\n"
           "  --title N:TEXT           title of channel N (1-based), at most 27 bytes;\n"
           "                           repeatable (default CAM 01, CAM 02, ...)\n"
           "  --clock-offset SECONDS   the recorder's clock runs this far from UTC\n"
           "                           (default 0)\n"
           "\n"
           "Sound (with the video: a tone per channel, a click on every second of the\n"
           "clock) and talk:\n"
           "  --sound on|off           send live sound (default on)\n"
           "  --audio-skew-ms N        add N ms to every sound time stamp (-60000-60000)\n"
           "  --audio-drop-every N     leave out every N-th 50 ms sound chunk (0 none)\n"
           "  --talk grant|refuse|reply2\n"
           "                           answer to a talk request (default grant)\n"
           "  --talk-record FILE       write the microphone sound clients send to FILE\n"
           "  --help                   this text\n";
}

// Returns kHelp as soon as --help or -h appears. Returns kError with *message set at the first bad
// argument. Returns kRun after moving the finished configuration into *config. On kHelp and
// kError, *config is left as it was and only *message may change.
OptionsResult ParseRecorderOptions(const std::vector<std::string>& args, RecorderConfig* config,
                                   std::string* message) {
    // Built locally and moved out only at the end, so a failure partway leaves no half-applied
    // configuration.
    RecorderConfig cfg;
    cfg.streamVideo = true;
    cfg.streamSound = true;
    // The first --user drops the default accounts; later ones add to the list.
    bool usersGiven = false;
    // Remembered so the frame rate can be derived once all options are known.
    bool streamGiven = false;
    // Shared by all handlers: a handler reports failure by setting it, and the loop checks it
    // after each call.
    std::string error;

    // Generic over the field pointer: it parses into long long within [lo, hi], then casts to the
    // field's own type. Each caller passes a range for its field, so the cast keeps the parsed
    // value.
    auto integer = [&](const std::string& value, long long lo, long long hi, auto* field) {
        long long v = 0;
        if (!ParseInteger(value, lo, hi, &v)) {
            error =
                "expects a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
            return false;
        }
        *field = static_cast<std::remove_pointer_t<decltype(field)>>(v);
        return true;
    };

    using Handler = std::function<void(const std::string&)>;
    // Searched by exact name. A word that is neither in this table nor --help, -h or --no-video is
    // reported as unknown.
    const std::vector<std::pair<std::string, Handler>> handlers = {
        {"--listen",
         [&](const std::string& v) {
             // The last colon splits address from port. inet_pton accepts only the dotted IPv4
             // form, so "localhost:50000" fails.
             const auto colon = v.rfind(':');
             long long port = 0;
             in_addr probe{};
             if (colon == std::string::npos ||
                 ::inet_pton(AF_INET, v.substr(0, colon).c_str(), &probe) != 1 ||
                 !ParseInteger(v.substr(colon + 1), 0, 65535, &port)) {
                 error = "expects IPV4ADDRESS:PORT, e.g. 127.0.0.1:50000";
                 return;
             }
             cfg.listenAddress = v.substr(0, colon);
             cfg.port = static_cast<int>(port);
         }},
        {"--user",
         [&](const std::string& v) {
             // The first colon ends the ID, so the password may itself contain colons. An empty ID
             // is refused, but an empty password is not.
             const auto colon = v.find(':');
             if (colon == std::string::npos || colon == 0) {
                 error = "expects ID:PASSWORD";
                 return;
             }
             // The checks below use >= because the terminating NUL takes one byte of each field.
             std::string id = v.substr(0, colon);
             std::string password = v.substr(colon + 1);
             // Both must fit their NUL-terminated fields in the login request.
             if (id.size() >= kLoginUserField || password.size() >= kLoginPasswordField) {
                 error = "user ID or password too long for the login request";
                 return;
             }
             if (!usersGiven) {
                 cfg.users.clear();
                 usersGiven = true;
             }
             cfg.users.emplace_back(std::move(id), std::move(password));
         }},
        {"--login-result",
         [&](const std::string& v) {
             // Parsed into a local int32 first, so forcedLoginResult is set only on success.
             std::int32_t r = 0;
             if (integer(v, std::numeric_limits<std::int32_t>::min(),
                         std::numeric_limits<std::int32_t>::max(), &r)) {
                 cfg.forcedLoginResult = r;
             }
         }},
        {"--kind", [&](const std::string& v) { integer(v, 0, 255, &cfg.kind); }},
        {"--video-system",
         [&](const std::string& v) {
             // Stored as 0 for NTSC and 1 for PAL; this is the value FrameRateOf receives after
             // the loop.
             if (v == "ntsc") {
                 cfg.videoSystem = 0;
             } else if (v == "pal") {
                 cfg.videoSystem = 1;
             } else {
                 error = "expects ntsc or pal";
             }
         }},
        {"--features", [&](const std::string& v) { integer(v, 0, 255, &cfg.features); }},
        {"--channels", [&](const std::string& v) { integer(v, 0, 255, &cfg.channels); }},
        {"--session-id",
         [&](const std::string& v) { integer(v, 0, 0xffffffffLL, &cfg.sessionId); }},
        {"--rights", [&](const std::string& v) { integer(v, 0, 0xffffffffLL, &cfg.rights); }},
        {"--tz-offset",
         [&](const std::string& v) { integer(v, -1440, 1440, &cfg.timeZone.offsetMinutes); }},
        {"--recorded-days", [&](const std::string& v) { integer(v, 1, 3660, &cfg.recordedDays); }},
        {"--dst-on",
         [&](const std::string& v) {
             // Only the exact strings "0" and "1" pass; "01" or "true" are refused.
             if (v == "0" || v == "1") {
                 cfg.timeZone.dstOn = v == "1" ? 1 : 0;
             } else {
                 error = "expects 0 or 1";
             }
         }},
        {"--dst-bias",
         [&](const std::string& v) { integer(v, 0, 255, &cfg.timeZone.dstBiasMinutes); }},
        {"--dst-start",
         [&](const std::string& v) {
             TimeZoneRules& tz = cfg.timeZone;
             // The pointers are in MONTH, DAY, HOUR, WEEK, WEEKDAY order, the order ParseDstPoint
             // fills them.
             std::uint8_t* const fields[5] = {&tz.startMonth, &tz.startDay, &tz.startHour,
                                              &tz.startWeek, &tz.startWeekday};
             if (!ParseDstPoint(v, fields)) {
                 error = "expects MONTH:DAY:HOUR:WEEK:WEEKDAY (1-12:0-31:0-23:0-5:0-6)";
             }
         }},
        {"--dst-end",
         [&](const std::string& v) {
             TimeZoneRules& tz = cfg.timeZone;
             std::uint8_t* const fields[5] = {&tz.endMonth, &tz.endDay, &tz.endHour, &tz.endWeek,
                                              &tz.endWeekday};
             if (!ParseDstPoint(v, fields)) {
                 error = "expects MONTH:DAY:HOUR:WEEK:WEEKDAY (1-12:0-31:0-23:0-5:0-6)";
             }
         }},
        {"--silent-after",
         [&](const std::string& v) {
             if (!ParseSeconds(v, &cfg.silentAfterSeconds)) {
                 error = "expects a number of seconds, 0 or more";
             }
         }},
        {"--drop-after",
         [&](const std::string& v) {
             if (!ParseSeconds(v, &cfg.dropAfterSeconds)) {
                 error = "expects a number of seconds, 0 or more";
             }
         }},
        {"--size",
         [&](const std::string& v) {
             // Either "x" or "X" separates the sides, as in "640X480". Both sides must be even and
             // in range: "722x480" fails on width, and "641x480" fails on oddness.
             const auto x = v.find_first_of("xX");
             long long w = 0;
             long long h = 0;
             if (x == std::string::npos || !ParseInteger(v.substr(0, x), 64, 720, &w) ||
                 !ParseInteger(v.substr(x + 1), 64, 600, &h) || w % 2 != 0 || h % 2 != 0) {
                 error = "expects WIDTHxHEIGHT, even numbers, 64x64 to 720x600";
                 return;
             }
             cfg.videoWidth = static_cast<int>(w);
             cfg.videoHeight = static_cast<int>(h);
         }},
        {"--fps", [&](const std::string& v) { integer(v, 1, 60, &cfg.fps); }},
        {"--replay",
         [&](const std::string& v) {
             // Only emptiness is checked here; whether the file opens is not tested while parsing.
             if (v.empty()) {
                 error = "expects a file name";
                 return;
             }
             cfg.replayPath = v;
         }},
        {"--gop", [&](const std::string& v) { integer(v, 1, 1000, &cfg.gop); }},
        {"--layout",
         [&](const std::string& v) {
             // Compared as text, so "04" or " 4" are refused, and stoi only ever sees one of these
             // four strings.
             if (v == "1" || v == "4" || v == "9" || v == "16") {
                 cfg.initialLayout = static_cast<std::uint8_t>(std::stoi(v));
             } else {
                 error = "expects 1, 4, 9 or 16";
             }
         }},
        {"--title",
         [&](const std::string& v) {
             // The first colon ends the channel number, so the title may contain colons; an empty
             // title is accepted.
             const auto colon = v.find(':');
             long long channel = 0;
             if (colon == std::string::npos ||
                 !ParseInteger(v.substr(0, colon), 1, 255, &channel)) {
                 error = "expects CHANNEL:TEXT with CHANNEL from 1 to 255";
                 return;
             }
             std::string title = v.substr(colon + 1);
             // Longer titles are cut to kCameraTitleMaxLength bytes instead of being refused.
             if (title.size() > kCameraTitleMaxLength) {
                 title.resize(kCameraTitleMaxLength);
             }
             // Channels are 1-based on the command line and stored at channel - 1, so "--title
             // 1:Door" sets entry 0.
             cfg.cameraTitles[static_cast<int>(channel) - 1] = std::move(title);
         }},
        {"--clock-offset",
         [&](const std::string& v) {
             // A century either way is plenty for a test clock.
             integer(v, -3'155'760'000LL, 3'155'760'000LL, &cfg.clockOffsetSeconds);
         }},
        {"--sound",
         [&](const std::string& v) {
             // Only "on" and "off" are accepted, and the default set at the top is on.
             if (v != "on" && v != "off") {
                 error = "expects on or off";
                 return;
             }
             cfg.streamSound = v == "on";
         }},
        {"--audio-skew-ms",
         [&](const std::string& v) { integer(v, -60000, 60000, &cfg.audioSkewMs); }},
        {"--audio-drop-every",
         [&](const std::string& v) { integer(v, 0, 1000000, &cfg.audioDropEvery); }},
        {"--talk",
         [&](const std::string& v) {
             // Built once on first use. Any other word, including a differently cased "Grant", is
             // refused.
             static const std::map<std::string, std::uint32_t> kAnswers = {
                 {"refuse", 0}, {"grant", 1}, {"reply2", 2}};
             const auto it = kAnswers.find(v);
             if (it == kAnswers.end()) {
                 error = "expects grant, refuse or reply2";
                 return;
             }
             cfg.talkAnswer = it->second;
         }},
        {"--talk-record",
         [&](const std::string& v) {
             if (v.empty()) {
                 error = "expects a file name";
                 return;
             }
             cfg.talkRecordPath = v;
         }},
        {"--stream-settings",
         [&](const std::string& v) {
             // Exactly three fields are needed, as in the default "2:4:0". Nothing is stored
             // unless all three pass.
             const auto parts = Split(v, ':');
             long long q = 0;
             long long r = 0;
             long long m = 0;
             if (parts.size() != 3 || !ParseInteger(parts[0], 0, 3, &q) ||
                 !ParseInteger(parts[1], 0, 4, &r) || !ParseInteger(parts[2], 0, 3, &m)) {
                 error = "expects QUALITY:RATE:MODE (0-3:0-4:0-3)";
                 return;
             }
             cfg.settings.stream.quality = static_cast<std::int32_t>(q);
             cfg.settings.stream.frameRate = static_cast<std::int32_t>(r);
             cfg.settings.stream.mode = static_cast<std::int32_t>(m);
             // The frame rate itself is worked out after the loop.
             streamGiven = true;
         }},
        {"--audio-settings",
         [&](const std::string& v) {
             const auto parts = Split(v, ':');
             long long mic = 0;
             long long sound = 0;
             long long channel = 0;
             if (parts.size() != 3 || !ParseInteger(parts[0], 0, 1, &mic) ||
                 !ParseInteger(parts[1], 0, 1, &sound) || !ParseInteger(parts[2], 0, 3, &channel)) {
                 error = "expects MIC:SOUND:CHANNEL (0-1:0-1:0-3)";
                 return;
             }
             // Only 0 and 1 pass for the two switches, so the comparisons turn them into false and
             // true.
             cfg.settings.audio = {mic == 1, sound == 1, static_cast<std::int32_t>(channel)};
         }},
        {"--settings-answer",
         [&](const std::string& v) {
             // "never" only sets the flag and leaves the delay as it was. A later number does not
             // clear an earlier "never".
             if (v == "never") {
                 cfg.settingsNeverAnswer = true;
             } else if (!ParseSeconds(v, &cfg.settingsAnswerDelaySeconds)) {
                 error = "expects a number of seconds, 0 or more, or never";
             }
         }},
        {"--log-packets",
         [&](const std::string& v) {
             if (v.empty()) {
                 error = "expects a file name";
                 return;
             }
             cfg.packetLogPath = v;
         }},
    };

    // One pass over the arguments; i also advances inside the body when a value is taken from the
    // next word.
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> value;
        // Only words beginning with "--" are split, at their first '='. So "--title=1:a=b" gives
        // the name --title and the value "1:a=b", while "-h=x" is not split and counts as unknown.
        if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        // Checked after the split, so "--help=anything" still asks for help, and later arguments
        // are not looked at.
        if (name == "--help" || name == "-h") {
            return OptionsResult::kHelp;
        }
        // The only option without a value, so it is handled before the table, whose handlers all
        // take one.
        if (name == "--no-video") {
            if (value) {
                *message = "--no-video takes no value";
                return OptionsResult::kError;
            }
            cfg.streamVideo = false;
            continue;
        }
        const Handler* handler = nullptr;
        // Scans the whole table with no early exit; with distinct names, at most one entry
        // matches.
        for (const auto& [optionName, h] : handlers) {
            if (optionName == name) {
                handler = &h;
            }
        }
        if (handler == nullptr) {
            *message = "unknown option: " + args[i];
            return OptionsResult::kError;
        }
        // With no '=', the next word is the value whatever it looks like, so "--replay --fps"
        // takes "--fps" as the file name.
        if (!value) {
            if (i + 1 >= args.size()) {
                *message = name + " needs a value";
                return OptionsResult::kError;
            }
            value = args[++i];
        }
        (*handler)(*value);
        // Any earlier error already ended parsing, so a non-empty error here came from the handler
        // just called.
        if (!error.empty()) {
            *message = name + " " + *value + ": " + error;
            return OptionsResult::kError;
        }
    }
    // This also overrides any --fps, whatever the order: "--fps 10 --stream-settings 2:4:0" ends
    // with the rate FrameRateOf gives for index 4.
    if (streamGiven) {
        // After every option, so that --video-system may come later.
        cfg.fps = FrameRateOf(cfg.settings.stream.frameRate, cfg.videoSystem);
    }
    *config = std::move(cfg);
    return OptionsResult::kRun;
}

}  // namespace recorder
