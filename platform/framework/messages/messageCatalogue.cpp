// The message catalogue (see messageCatalogue.h).
#include "messageCatalogue.h"

#include <charconv>
#include <cstdlib>
#include <fstream>

#include "debugOutput.h"

namespace {

std::string unescape(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        out += next == 'n' ? '\n' : next == 't' ? '\t' : next;
    }
    return out;
}

} // namespace

HRESULT MessageCatalogue::load(const std::string& path) {
    std::map<int32_t, std::string> texts;
    size_t malformed = 0;
    std::ifstream in(path, std::ios::binary);
    const bool opened = in.is_open();
    std::string line;
    while (opened && std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::string_view rest(line);
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
            rest.remove_prefix(1);
        if (rest.empty() || rest.front() == '#')
            continue;
        int32_t id = 0;
        const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), id);
        const size_t digits = static_cast<size_t>(end - rest.data());
        if (error != std::errc() || digits == rest.size() ||
            (rest[digits] != ' ' && rest[digits] != '\t')) {
            ++malformed;
            continue;
        }
        rest.remove_prefix(digits);
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
            rest.remove_prefix(1);
        texts.emplace(id, unescape(rest)); // the first line of an id wins
    }
    if (!opened)
        OutputDebugString("Message catalogue " + path +
                          " cannot be read; messages have no texts\n");
    std::lock_guard lock(mutex_);
    texts_ = std::move(texts);
    path_ = path;
    loaded_ = opened;
    malformed_ = malformed;
    return opened ? S_OK : STG_E_FILENOTFOUND;
}

bool MessageCatalogue::loaded() const {
    std::lock_guard lock(mutex_);
    return loaded_;
}

std::string MessageCatalogue::path() const {
    std::lock_guard lock(mutex_);
    return path_;
}

size_t MessageCatalogue::size() const {
    std::lock_guard lock(mutex_);
    return texts_.size();
}

size_t MessageCatalogue::malformedLines() const {
    std::lock_guard lock(mutex_);
    return malformed_;
}

std::optional<std::string> MessageCatalogue::text(int32_t id) const {
    std::lock_guard lock(mutex_);
    const auto found = texts_.find(id);
    if (found == texts_.end())
        return std::nullopt;
    return found->second;
}

std::map<int32_t, std::string> MessageCatalogue::entries() const {
    std::lock_guard lock(mutex_);
    return texts_;
}

std::string MessageCatalogue::textOrFallback(int32_t id) const {
    if (auto found = text(id))
        return *found;
    return "Message " + std::to_string(id) + " (no text in the message catalogue)";
}

std::string defaultMessageCataloguePath() {
    const char* setting = std::getenv("QTOF_MESSAGES");
    return setting && *setting ? setting : QTOF_SHIPPED_MESSAGES;
}

MessageCatalogue& messageCatalogue() {
    static MessageCatalogue* catalogue = [] {
        auto* c =
            new MessageCatalogue; // lives to the process's end: reports may come from any thread
        c->load(defaultMessageCataloguePath());
        return c;
    }();
    return *catalogue;
}

std::string substituteMessage(std::string_view text, std::span<const std::string_view> args) {
    std::string out;
    auto next = args.begin();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') {
            out += '%';
            ++i;
        } else if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 's') {
            if (next != args.end())
                out += *next++;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string substituteMessage(std::string_view text, std::initializer_list<std::string_view> args) {
    return substituteMessage(text, std::span<const std::string_view>(args.begin(), args.size()));
}

size_t messageArgumentCount(std::string_view text) {
    size_t count = 0;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '%')
            continue;
        count += text[i + 1] == 's';
        ++i;
    }
    return count;
}
