#include "setup/editor/message_rows.h"

#include <cstring>
#include <string>

#include "platform/text/shown_name.h"
#include "platform/video.h"

namespace {

constexpr auto rowWidth = static_cast<size_t>(screenColumns);
// The least room a shortened name keeps.
constexpr size_t shortestName = 16;
constexpr char cutMark[] = "...";
constexpr size_t cutMarkWidth = sizeof cutMark - 1;

std::string screenCodes(const char* text) {
    size_t count = std::strlen(text);
    std::string codes(count, '?');
    auto* to = reinterpret_cast<unsigned char*>(codes.data());
    codes.resize(copyShownCodes(to, count, text, count));
    return codes;
}

// The name in at most room columns (room > 3): whole when it fits, else
// "..." and its end, from the first "/" that leaves that end room, or the
// last characters when no "/" does.
std::string shortenedName(const std::string& name, size_t room) {
    if (name.size() <= room) return name;
    size_t from = name.size() - (room - cutMarkWidth);
    size_t slash = name.find('/', from);
    return cutMark + name.substr(slash != std::string::npos ? slash : from);
}

// Where the row that text starts ends: at the last space past the middle
// of the row, else at the row's end.
size_t rowEnd(const std::string& text) {
    if (text.size() <= rowWidth) return text.size();
    size_t space = text.rfind(' ', rowWidth);
    return space != std::string::npos && space >= rowWidth / 2 ? space : rowWidth;
}

Str80 rowOf(const std::string& codes) {
    return textOfBytes(reinterpret_cast<const unsigned char*>(codes.data()), static_cast<int>(codes.size()));
}

}  // namespace

MessageRows messageRows(const char* name, const char* said) {
    std::string shownName = screenCodes(name);
    std::string rest = screenCodes(said);
    MessageRows rows{};
    if (shownName.size() + rest.size() <= rowWidth) {
        rows.rows[rows.count++] = rowOf(shownName + rest);
        return rows;
    }
    if (rest.size() + shortestName <= rowWidth) {
        rows.rows[rows.count++] = rowOf(shortenedName(shownName, rowWidth - rest.size()) + rest);
        return rows;
    }
    std::string text = shortenedName(shownName, shortestName) + rest;
    while (!text.empty() && rows.count < messageRowsMost) {
        size_t end = rowEnd(text);
        rows.rows[rows.count++] = rowOf(text.substr(0, end));
        text.erase(0, end < text.size() && text[end] == ' ' ? end + 1 : end);
    }
    return rows;
}
