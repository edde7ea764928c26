/*
 * Formats a log record for a file as its timestamp, two spaces and the message text.
 * appendFormatted adds that to the end of a caller's string, so a logger can gather many lines in
 * one buffer; formatLogMessage runs it on an empty string for a single line.
 */
#include "logging/LGLogFileFormatterDefault.h"

#include <cstring>

#include "logging/LGTime.h"

std::optional<std::string> LGLogFileFormatterDefault::formatLogMessage(
    const LGLogMessage& message) {
    std::string line;
    // This is only a capacity hint; appendFormatted resizes the string itself, so a longer stamp
    // still fits.
    line.reserve(25 + message.message().size() + 1);
    appendFormatted(message, line);
    return line;
}

LGFormatted LGLogFileFormatterDefault::appendFormatted(const LGLogMessage& message,
                                                       std::string& out) {
    char buffer[32];
    // The view points into buffer, so it is valid only during this call.
    const std::string_view stamp =
        lgTimeStamp(buffer, message.timestamp().secondsSince1970, secondsFromGMT_, '/');
    const std::string& text = message.message();
    // Grown once and filled in place: a logger collects a whole batch of lines in out.
    const std::size_t start = out.size();
    // The new line starts at start; earlier lines already in out are not touched, and nothing is
    // added after the text.
    out.resize(start + stamp.size() + 2 + text.size());
    char* at = out.data() + start;
    std::memcpy(at, stamp.data(), stamp.size());
    at += stamp.size();
    *at++ = ' ';
    *at++ = ' ';
    std::memcpy(at, text.data(), text.size());
    return LGFormatted::formatted;
}
