#include "tools/lv2_bundle/AboutText.h"

#include <cctype>

namespace se::lv2 {

namespace {

struct Line {
    bool tabbed = false;
    std::string text;  // no tabs, single spaces, trimmed
};

std::vector<Line> LinesOf(std::string_view about) {
    std::vector<Line> lines;
    size_t start = 0;
    // The `<=` lets an empty text or a final line break give one more, empty line; the loop after
    // this one drops trailing blank lines again.
    while (start <= about.size()) {
        size_t end = about.find('\n', start);
        if (end == std::string_view::npos) end = about.size();
        Line line;
        // The length test comes first because `start` may equal the size of the text, where there
        // is no character to read.
        line.tabbed = end > start && about[start] == '\t';
        for (size_t k = start; k < end; ++k) {
            const char c = about[k] == '\t' || about[k] == '\r' ? ' ' : about[k];
            if (c == ' ' && (line.text.empty() || line.text.back() == ' ')) continue;
            line.text += c;
        }
        while (!line.text.empty() && line.text.back() == ' ') line.text.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    while (!lines.empty() && lines.back().text.empty()) lines.pop_back();
    return lines;
}

// The pin whose note `text` starts, with the length of "<pin>[ parameter]:".
std::optional<std::pair<std::string, size_t>> NoteOf(const std::string& text, const std::vector<std::string>& pins) {
    for (const std::string& pin : pins) {
        if (pin.empty() || text.compare(0, pin.size(), pin) != 0) continue;
        for (const std::string_view tail : {":", " parameter:"}) {
            if (text.compare(pin.size(), tail.size(), tail) == 0) return std::make_pair(pin, pin.size() + tail.size());
        }
    }
    return std::nullopt;
}

// The lines joined as PlainAbout says, each with the pin whose note it is.
std::vector<std::pair<std::optional<std::string>, std::string>> Paragraphs(std::string_view about,
                                                                            const std::vector<std::string>& pins) {
    std::vector<std::pair<std::optional<std::string>, std::string>> joined;
    bool open = false;  // the last line may take a tabbed one
    for (const Line& line : LinesOf(about)) {
        if (line.text.empty()) {
            joined.emplace_back(std::nullopt, "");
            open = false;
            continue;
        }
        const auto note = NoteOf(line.text, pins);
        // A blank line clears `open`, so a tabbed line after it starts a paragraph of its own.
        if (line.tabbed && open && !note) {
            joined.back().second += " " + line.text;
            continue;
        }
        joined.emplace_back(note ? std::optional(note->first) : std::nullopt, line.text);
        open = true;
    }
    return joined;
}

}  // namespace

std::string PlainAbout(std::string_view about, const std::vector<std::string>& pins) {
    std::string plain;
    for (const auto& [pin, text] : Paragraphs(about, pins)) {
        if (!plain.empty()) plain += '\n';
        plain += text;
    }
    return plain;
}

std::map<std::string, std::string> PinNotes(std::string_view about, const std::vector<std::string>& pins) {
    std::map<std::string, std::string> notes;
    for (const auto& [pin, text] : Paragraphs(about, pins)) {
        // The first note with any text wins; an empty one is not stored, so a later note for the
        // same pin can still fill the place.
        if (!pin || notes.count(*pin) != 0) continue;
        // Joining only appends, so the paragraph still starts with its note and this finds it
        // again. For "Level parameter: the factor" the length is 5 + 11 = 16.
        const auto note = NoteOf(text, pins);
        std::string rest = text.substr(note->second);
        if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
        if (rest.empty()) continue;
        rest[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0])));
        notes[*pin] = rest;
    }
    return notes;
}

std::optional<std::string> CopyrightHolder(std::string_view about) {
    for (const Line& line : LinesOf(about)) {
        std::string text = line.text;
        for (const std::string_view mark : {"Copyright (c) ", "Copyright (C) ", "Copyright "}) {
            if (text.compare(0, mark.size(), mark) != 0) continue;
            size_t at = mark.size();
            while (at < text.size() && (std::isdigit(static_cast<unsigned char>(text[at])) != 0 ||
                                        text[at] == '-' || text[at] == ',' || text[at] == ' ')) {
                ++at;
            }
            std::string holder = text.substr(at);
            // A line with only a year ends the marks here, before the bare one can match, and the
            // search goes on with the next line.
            if (holder.empty()) break;
            holder[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(holder[0])));
            return holder;
        }
    }
    return std::nullopt;
}

}  // namespace se::lv2
