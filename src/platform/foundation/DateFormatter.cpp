/*
 * Turns moments into text and text into moments by a pattern that both directions first split into
 * tokens. Formatting shifts the moment by the zone's offset, breaks it into calendar fields and
 * appends text token by token. Reading moves a scanner through the text, gathers the same fields
 * and assembles them only at the end, giving up at the first mismatch. ISO 8601 text is read in
 * fixed steps with the same scanner and final checks. The device zone is shared by the process
 * behind a mutex; a formatter copies it when default-constructed, so a later change does not reach
 * it.
 */
#include "platform/foundation/DateFormatter.h"

#include <array>
#include <cctype>
#include <chrono>
#include <mutex>
#include <vector>

#include "platform/foundation/RunLoop.h"

namespace platform::foundation {

namespace {

using namespace std::chrono;

constexpr std::array<const char*, 12> kMonths = {"January",   "February", "March",    "April",
                                                 "May",       "June",     "July",     "August",
                                                 "September", "October",  "November", "December"};
constexpr std::array<const char*, 7> kWeekdays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                  "Thursday", "Friday", "Saturday"};

// Either a run of one pattern letter with its length, or literal text with letter 0. "yyyy-MM"
// gives y with count 4, the literal "-", and M with count 2.
struct Token {
    char letter = 0;  // 0 for literal text
    int count = 0;
    std::string literal;
};

// The cast matters: isalpha is undefined for negative values, which bytes of non-ASCII text can
// have where char is signed.
bool isPatternLetter(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}
bool isNumericLetter(char c) {
    return std::string_view("yYMdHhmsS").find(c) != std::string_view::npos;
}

// Quoted and unquoted literal characters end up in the same kind of token: "d 'de' MMM" gives d,
// the single literal " de " and MMM.
std::vector<Token> tokenize(std::string_view pattern) {
    std::vector<Token> tokens;
    auto literal = [&](char c) {
        // Joins neighbouring literal characters, so a literal token is never followed by another
        // one.
        if (tokens.empty() || tokens.back().letter != 0) tokens.push_back({});
        tokens.back().literal.push_back(c);
    };
    for (std::size_t i = 0; i < pattern.size();) {
        char c = pattern[i];
        if (c == '\'') {
            if (i + 1 < pattern.size() && pattern[i + 1] == '\'') {
                literal('\'');
                i += 2;
                continue;
            }
            // Runs to the closing quote, taking '' inside as one quote character. A quote that is
            // never closed makes the rest of the pattern literal.
            for (++i; i < pattern.size(); ++i) {
                if (pattern[i] != '\'') {
                    literal(pattern[i]);
                } else if (i + 1 < pattern.size() && pattern[i + 1] == '\'') {
                    literal(pattern[++i]);
                } else {
                    break;
                }
            }
            ++i;
        } else if (isPatternLetter(c)) {
            std::size_t end = pattern.find_first_not_of(c, i);
            if (end == std::string_view::npos) end = pattern.size();
            tokens.push_back({c, static_cast<int>(end - i), {}});
            i = end;
        } else {
            literal(c);
            ++i;
        }
    }
    return tokens;
}

// The width counts digits only and never shortens: -5 at width 2 gives "-05", and 2024 at width 2
// stays "2024".
std::string padded(long long number, int width) {
    std::string digits = std::to_string(number < 0 ? -number : number);
    if (static_cast<int>(digits.size()) < width) digits.insert(0, width - digits.size(), '0');
    return number < 0 ? "-" + digits : digits;
}

// The sign is taken from the whole offset, so it survives when the hours are zero: -1800 gives
// "-00:30" with the colon. Seconds beyond a full minute are dropped.
std::string offsetText(int offset, bool withColon, bool zuluForZero) {
    if (offset == 0 && zuluForZero) return "Z";
    int magnitude = offset < 0 ? -offset : offset;
    std::string text = offset < 0 ? "-" : "+";
    text += padded(magnitude / 3600, 2);
    if (withColon) text += ":";
    return text + padded(magnitude / 60 % 60, 2);
}

// The defaults are the start of 1 January 1970, a Thursday (weekday 4, counting from Sunday as 0).
// When reading, fields absent from the pattern keep them, so "HH:mm" yields a time on that day.
struct Broken {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    long long nanos = 0;
    unsigned weekday = 4;
};

// Expects seconds already shifted to local time. The day is floored, not truncated, so moments
// before 1970 work: -1 falls on day -1, which leaves 86399 seconds in the day, or 23:59:59 on 31
// December 1969.
Broken breakDown(std::int64_t localSeconds, long long nanos) {
    sys_days days = floor<std::chrono::days>(sys_seconds(seconds(localSeconds)));
    year_month_day date(days);
    std::int64_t inDay = localSeconds - duration_cast<seconds>(days.time_since_epoch()).count();
    return {static_cast<int>(date.year()),
            static_cast<int>(static_cast<unsigned>(date.month())),
            static_cast<int>(static_cast<unsigned>(date.day())),
            static_cast<int>(inDay / 3600),
            static_cast<int>(inDay / 60 % 60),
            static_cast<int>(inDay % 60),
            nanos,
            weekday(days).c_encoding()};
}

// The year of the week (Sunday to Saturday) holding the day; the week of 1 January is the new year's.
int weekYear(const Broken& b) {
    // Adds the days left until Saturday; if that passes 31 December, the week holds 1 January.
    // Sunday 29 December 2024 gives 29 + 6 = 35, so 2025, while Saturday the 28th gives 28 and
    // stays 2024. January days need no case, as their week is already the new year's.
    return b.month == 12 && b.day + (6 - static_cast<int>(b.weekday)) > 31 ? b.year + 1 : b.year;
}

std::string yearText(int year, int count) {
    if (count == 2) return padded(year % 100, 2);
    return padded(year, count);
}

// A cursor over text it does not own, so the text must outlive it. `literal` and `name` leave the
// cursor alone on a mismatch, which lets callers try alternatives; `digits` and `offset` may have
// moved it before failing, so their callers give up then.
class Scanner {
public:
    explicit Scanner(std::string_view text) : m_text(text) {}
    bool atEnd() const { return m_at == m_text.size(); }
    bool literal(std::string_view expected) {
        if (m_text.substr(m_at, expected.size()) != expected) return false;
        m_at += expected.size();
        return true;
    }
    std::optional<long long> digits(int minimum, int maximum, int* taken = nullptr) {
        long long value = 0;
        int count = 0;
        while (count < maximum && m_at < m_text.size() &&
               std::isdigit(static_cast<unsigned char>(m_text[m_at]))) {
            // Eighteen digits always fit in a long long, so the value cannot overflow.
            if (count < 18) value = value * 10 + (m_text[m_at] - '0');
            ++m_at;
            ++count;
        }
        if (count < minimum) return std::nullopt;
        // The count keeps what the value loses: "05" and "5" both read as 5 but are different
        // fractions.
        if (taken) *taken = count;
        return value;
    }
    // Index of the name (full or three-letter, any case) at the cursor.
    template <std::size_t N>
    std::optional<int> name(const std::array<const char*, N>& names) {
        // Full names go first; otherwise "January" would match as "Jan" and leave "uary" in the
        // text.
        for (bool full : {true, false}) {
            for (std::size_t i = 0; i < N; ++i) {
                std::string_view candidate =
                    full ? std::string_view(names[i]) : std::string_view(names[i], 3);
                std::string_view here = m_text.substr(m_at, candidate.size());
                if (here.size() != candidate.size()) continue;
                bool same = true;
                for (std::size_t k = 0; k < here.size() && same; ++k) {
                    same = std::tolower(static_cast<unsigned char>(here[k])) ==
                           std::tolower(static_cast<unsigned char>(candidate[k]));
                }
                if (same) {
                    m_at += candidate.size();
                    return static_cast<int>(i);
                }
            }
        }
        return std::nullopt;
    }
    // "Z", "+hh", "+hhmm" or "+hh:mm" as seconds east of UTC.
    std::optional<int> offset() {
        // Both parts need two digits, but the colon and the minutes may be absent. "+05:30" gives
        // 5 * 3600 + 30 * 60 = 19800, and "-03" gives -10800.
        if (literal("Z") || literal("z")) return 0;
        if (m_at >= m_text.size() || (m_text[m_at] != '+' && m_text[m_at] != '-')) return std::nullopt;
        int sign = m_text[m_at++] == '-' ? -1 : 1;
        auto hours = digits(2, 2);
        if (!hours) return std::nullopt;
        literal(":");
        long long minutes = 0;
        if (m_at < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_at]))) {
            auto parsed = digits(2, 2);
            if (!parsed) return std::nullopt;
            minutes = *parsed;
        }
        if (*hours > 23 || minutes > 59) return std::nullopt;
        return sign * static_cast<int>(*hours * 3600 + minutes * 60);
    }

private:
    std::string_view m_text;
    std::size_t m_at = 0;
};

// Scales the digits to nine places: "05" arrives as 5 with count 2 and becomes 50000000. Digits
// past the ninth are cut, not rounded.
long long fractionToNanos(long long digits, int count) {
    int used = count;
    while (used > 9) {
        digits /= 10;
        --used;
    }
    while (used < 9) {
        digits *= 10;
        ++used;
    }
    return digits;
}

std::optional<WallTime> assemble(const Broken& b, std::optional<int> offset, const TimeZone& zone) {
    year_month_day date{year(b.year), month(static_cast<unsigned>(b.month)),
                        day(static_cast<unsigned>(b.day))};
    // The scanner limits only how many digits a field has; this is where 30 February, hour 24 and
    // second 60 are refused.
    if (!date.ok() || b.hour > 23 || b.minute > 59 || b.second > 59) return std::nullopt;
    std::int64_t local = duration_cast<seconds>(sys_days(date).time_since_epoch()).count() + b.hour * 3600LL +
                         b.minute * 60LL + b.second;
    // An offset read from the text wins over the zone: 10:20 with "+02:00" becomes 08:20 UTC.
    std::int64_t utc = offset ? local - *offset : zone.utcFromLocal(local);
    return WallTime(duration_cast<WallTime::duration>(seconds(utc) + nanoseconds(b.nanos)));
}

std::mutex& deviceZoneMutex() {
    static std::mutex mutex;
    return mutex;
}

// Callers hold deviceZoneMutex while they use the reference. Empty until the zone is first asked
// for or set.
std::optional<TimeZone>& deviceZone() {
    static std::optional<TimeZone> zone;
    return zone;
}

}  // namespace

DateFormatter::DateFormatter() : m_timeZone(deviceTimeZone()) {}

DateFormatter::DateFormatter(std::string dateFormat, TimeZone timeZone)
    : m_dateFormat(std::move(dateFormat)), m_timeZone(std::move(timeZone)) {}

std::string DateFormatter::stringFromDate(WallTime date) const {
    // Floored so that the fraction is never negative: a quarter second before 1970 becomes second
    // -1 plus 750000000 nanoseconds.
    auto whole = floor<seconds>(date.time_since_epoch());
    long long nanos = duration_cast<nanoseconds>(date.time_since_epoch() - whole).count();
    int offset = m_timeZone.offsetAt(whole.count());
    Broken b = breakDown(whole.count() + offset, nanos);

    std::string text;
    for (const Token& token : tokenize(m_dateFormat)) {
        const int n = token.count;
        switch (token.letter) {
            case 0:
                text += token.literal;
                break;
            case 'y':
                text += yearText(b.year, n);
                break;
            case 'Y':
                text += yearText(weekYear(b), n);
                break;
            case 'M':
                text += n >= 4   ? kMonths[b.month - 1]
                        : n == 3 ? std::string(kMonths[b.month - 1], 3)
                                 : padded(b.month, n);
                break;
            case 'd':
                text += padded(b.day, n);
                break;
            case 'E':
                text += n >= 4 ? std::string(kWeekdays[b.weekday]) : std::string(kWeekdays[b.weekday], 3);
                break;
            case 'H':
                text += padded(b.hour, n);
                break;
            case 'h':
                // Hours 0 and 12 both show as 12, and 13 shows as 1.
                text += padded(b.hour % 12 == 0 ? 12 : b.hour % 12, n);
                break;
            case 'a':
                text += b.hour < 12 ? "AM" : "PM";
                break;
            case 'm':
                text += padded(b.minute, n);
                break;
            case 's':
                text += padded(b.second, n);
                break;
            case 'S':
                // Padding to nine digits first keeps leading zeros: 50000000 ns is "050000000", so
                // SSS gives "050". The fraction is cut, not rounded, and letters past the ninth
                // add zeros.
                text += padded(b.nanos, 9).substr(0, std::min(n, 9)) + std::string(n > 9 ? n - 9 : 0, '0');
                break;
            case 'Z':
                text += n >= 5 ? offsetText(offset, true, true) : offsetText(offset, false, false);
                break;
            default:
                // A letter without a meaning here is copied as it stands, and reading expects the
                // same run back.
                text += std::string(n, token.letter);
                break;
        }
    }
    return text;
}

// Fields are only stored in the loop because their order is free: the AM/PM marker may come before
// the hour.
std::optional<WallTime> DateFormatter::dateFromString(std::string_view text) const {
    std::vector<Token> tokens = tokenize(m_dateFormat);
    Scanner scanner(text);
    Broken b;
    std::optional<int> offset;
    bool twelveHour = false;
    bool afternoon = false;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& token = tokens[i];
        if (token.letter == 0) {
            if (!scanner.literal(token.literal)) return std::nullopt;
            continue;
        }
        // A field followed directly by another number has only its own width to tell them apart.
        bool packed = i + 1 < tokens.size() && isNumericLetter(tokens[i + 1].letter);
        int wide = token.count >= 3 ? token.count : 2;
        // In "yyyyMMdd" the year must take exactly four digits and the month two, or "20240501"
        // could not be split. Without a number behind it a field takes one digit or more, so "d/M"
        // reads both "5/12" and "05/12".
        int maximum = packed                                                                ? wide
                      : (token.letter == 'y' || token.letter == 'Y' || token.letter == 'S') ? 18
                                                                                            : 2;
        if ((token.letter == 'y' || token.letter == 'Y') && token.count == 2) maximum = 2;
        int minimum = packed ? maximum : 1;
        switch (token.letter) {
            case 'y':
            case 'Y': {
                auto year = scanner.digits(minimum, maximum);
                if (!year || *year > 999999) return std::nullopt;
                // Two-digit years all land in this century: "24" is 2024 and "99" is 2099.
                b.year = static_cast<int>(token.count == 2 ? 2000 + *year : *year);
                break;
            }
            case 'M': {
                std::optional<long long> month;
                if (token.count >= 3) {
                    if (auto index = scanner.name(kMonths)) month = *index + 1;
                } else {
                    month = scanner.digits(minimum, 2);
                }
                if (!month) return std::nullopt;
                b.month = static_cast<int>(*month);
                break;
            }
            case 'E':
                // The name must be a weekday, but it is not compared with the date.
                if (!scanner.name(kWeekdays)) return std::nullopt;
                break;
            case 'a':
                if (scanner.literal("PM") || scanner.literal("pm"))
                    afternoon = true;
                else if (!scanner.literal("AM") && !scanner.literal("am"))
                    return std::nullopt;
                break;
            case 'Z': {
                offset = scanner.offset();
                if (!offset) return std::nullopt;
                break;
            }
            case 'S': {
                int taken = 0;
                auto fraction = scanner.digits(minimum, maximum, &taken);
                if (!fraction) return std::nullopt;
                b.nanos = fractionToNanos(*fraction, taken);
                break;
            }
            case 'd':
            case 'H':
            case 'h':
            case 'm':
            case 's': {
                auto number = scanner.digits(minimum, 2);
                if (!number) return std::nullopt;
                int value = static_cast<int>(*number);
                if (token.letter == 'd') b.day = value;
                if (token.letter == 'H') b.hour = value;
                if (token.letter == 'h') {
                    if (value < 1 || value > 12) return std::nullopt;
                    // 12 becomes 0 so that adding 12 for the afternoon works for each hour: 12 PM
                    // ends as 12 and 12 AM as 0.
                    b.hour = value % 12;
                    twelveHour = true;
                }
                if (token.letter == 'm') b.minute = value;
                if (token.letter == 's') b.second = value;
                break;
            }
            default:
                if (!scanner.literal(std::string(token.count, token.letter))) return std::nullopt;
                break;
        }
    }
    if (!scanner.atEnd()) return std::nullopt;
    // Applied after the loop, when both parts are known. With "HH" in the pattern the marker is
    // read but changes nothing.
    if (twelveHour && afternoon) b.hour += 12;
    return assemble(b, offset, m_timeZone);
}

TimeZone DateFormatter::deviceTimeZone() {
    std::lock_guard lock(deviceZoneMutex());
    // The system zone is looked up once, on first use, unless a zone was set before.
    if (!deviceZone()) deviceZone() = TimeZone::system();
    return *deviceZone();
}

Status DateFormatter::setDeviceTimeZone(const std::string& name) {
    // Looked up before the lock is taken; an unknown name returns its error and leaves the current
    // zone as it was.
    Result<TimeZone> zone = TimeZone::named(name);
    if (!zone) return zone.error();
    std::lock_guard lock(deviceZoneMutex());
    deviceZone() = zone.value();
    return Status::success();
}

WallTime DateFormatter::now() {
    return RunLoop::main().clock().now();
}

std::optional<WallTime> DateFormatter::dateFromIso8601(std::string_view text) {
    Scanner scanner(text);
    Broken b;
    auto year = scanner.digits(4, 4);
    if (!year || !scanner.literal("-")) return std::nullopt;
    auto month = scanner.digits(2, 2);
    if (!month || !scanner.literal("-")) return std::nullopt;
    auto day = scanner.digits(2, 2);
    if (!day) return std::nullopt;
    b.year = static_cast<int>(*year);
    b.month = static_cast<int>(*month);
    b.day = static_cast<int>(*day);
    // Zero stands for a missing zone. Once a zone has been tried below, an empty value means that
    // it could not be read.
    std::optional<int> offset = 0;
    if (!scanner.atEnd()) {
        if (!scanner.literal("T") && !scanner.literal("t") && !scanner.literal(" ")) return std::nullopt;
        auto hour = scanner.digits(2, 2);
        if (!hour || !scanner.literal(":")) return std::nullopt;
        auto minute = scanner.digits(2, 2);
        if (!minute) return std::nullopt;
        b.hour = static_cast<int>(*hour);
        b.minute = static_cast<int>(*minute);
        // Seconds may be absent, as in "10:20Z"; a fraction is accepted only after seconds.
        if (scanner.literal(":")) {
            auto second = scanner.digits(2, 2);
            if (!second) return std::nullopt;
            b.second = static_cast<int>(*second);
            if (scanner.literal(".") || scanner.literal(",")) {
                int taken = 0;
                auto fraction = scanner.digits(1, 18, &taken);
                if (!fraction) return std::nullopt;
                b.nanos = fractionToNanos(*fraction, taken);
            }
        }
        if (!scanner.atEnd()) offset = scanner.offset();
        if (!offset || !scanner.atEnd()) return std::nullopt;
    }
    // The offset has a value by now, so the zone passed here is not consulted.
    return assemble(b, offset, TimeZone::utc());
}

std::string DateFormatter::iso8601String(WallTime date, int fractionDigits) {
    std::string pattern = "yyyy-MM-dd'T'HH:mm:ss";
    // Zero or a negative count leaves the fraction out, and counts above nine are held to nine.
    if (fractionDigits > 0) pattern += "." + std::string(std::min(fractionDigits, 9), 'S');
    return DateFormatter(pattern + "ZZZZZ", TimeZone::utc()).stringFromDate(date);
}

double timeIntervalBetween(WallTime later, WallTime earlier) {
    return duration<double>(later - earlier).count();
}

}  // namespace platform::foundation
