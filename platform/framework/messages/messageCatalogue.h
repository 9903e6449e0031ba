// The message catalogue: the texts of the messages that the PC side reports
// by number (errors, information, not-ready texts, fault texts), read from a
// text file of ours. Each line is "ID TEXT" (decimal id, blanks, the text to
// the end of the line, with \n, \t and \\ escapes); '#' starts a comment line.
// The first line of an id counts; malformed lines are skipped and counted.
// The process's catalogue is the file QTOF_MESSAGES, or the catalogue
// shipped with the system; one that cannot be read is reported on the
// debugger output and through the load result, and then holds no texts.
// Thread-safe: a mutex guards the table.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "hresult.h"

class MessageCatalogue {
  public:
    // Replaces the texts with the file's; STG_E_FILENOTFOUND (and no texts)
    // when the file cannot be read.
    HRESULT load(const std::string& path);
    bool loaded() const;
    std::string path() const;
    size_t size() const;
    size_t malformedLines() const;

    std::optional<std::string> text(int32_t id) const;
    // Every id and its text, in the order of the ids.
    std::map<int32_t, std::string> entries() const;
    // The text, or a fallback naming the id when the catalogue has none.
    std::string textOrFallback(int32_t id) const;

  private:
    mutable std::mutex mutex_;
    std::map<int32_t, std::string> texts_;
    std::string path_;
    bool loaded_ = false;
    size_t malformed_ = 0;
};

// The path QTOF_MESSAGES names, or the shipped catalogue.
std::string defaultMessageCataloguePath();
// The process's catalogue, loaded from defaultMessageCataloguePath() at first use.
MessageCatalogue& messageCatalogue();

// Puts the arguments, in order, where the text says "%s" ("%%" is a percent
// sign; any other '%' stays as it is). Never a printf format: texts come from a file.
// Arguments beyond the text's "%s" are dropped; a "%s" without one is
// removed.
std::string substituteMessage(std::string_view text, std::initializer_list<std::string_view> args);
std::string substituteMessage(std::string_view text, std::span<const std::string_view> args);
// The number of "%s" a text takes ("%%" is none).
size_t messageArgumentCount(std::string_view text);
